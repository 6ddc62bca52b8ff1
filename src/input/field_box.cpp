#include "input/field_box.h"

void EditInBox(int, int, int, void*, const char*, int, size_t) {}
void EditDateTime(uint8_t*, int) {}
