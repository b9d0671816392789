// Main window: export of the open table.
#include "editor/Unit1.h"

#include "editor/Commands.h"

void TForm1::bindExportCommands() {}
