// Main window: Data exchange: import and the calculator.
#include "editor/Unit1.h"

#include "editor/Commands.h"

void TForm1::bindExchangeCommands() {}
