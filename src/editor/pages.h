// The three record pages.
#pragma once
#include "editor/page_fields.h"

// Clears the screen and draws CurrentPage of EditRecord with the marker and tags.
void DrawRecordPage();
// Cursor to the marker cell of CurrentField on CurrentPage.
void GotoMarker();
// Cursor to the first cell of the marked field's value, where the caller
// looks while a page waits for a key.
void GotoMarkedField();
