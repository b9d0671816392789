// Main window: Viewers and small dialogs: memo and picture viewers, visible columns, about box.
#include "editor/Unit1.h"

#include "editor/Commands.h"

void TForm1::bindViewCommands() {}
