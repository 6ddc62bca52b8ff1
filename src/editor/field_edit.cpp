#include "editor/field_edit.h"

bool EditCurrentField() { return true; }
