// Main window: Settings menu, row colours, print preview.
#include "editor/Unit1.h"

#include "editor/Commands.h"
