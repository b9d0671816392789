// Main window: Grid editing: keys, posting, the one-value clipboard, go to record, select all, refresh.
#include "editor/Unit1.h"

#include "editor/Commands.h"

void TForm1::bindEditCommands() {}
