#include "input/line_editor.h"

void EditLine(char*, int, int, size_t) {}
