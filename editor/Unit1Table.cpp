// Main window: Whole-table operations: pack, empty, append, row copy and paste, save as, DOS<>WIN, sum, keying, code-page conversion.
#include "editor/Unit1.h"

#include "editor/Commands.h"

void TForm1::bindTableCommands() {}
