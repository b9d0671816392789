// Main window: Filters, sorting, search, replace, constant and incremental replace.
#include "editor/Unit1.h"

#include "editor/Commands.h"

void TForm1::bindFilterCommands() {}
