// Main window: Structure and index commands: new table, structure view and change, indexes.
#include "editor/Unit1.h"

#include "editor/Commands.h"

void TForm1::bindStructCommands() {}
