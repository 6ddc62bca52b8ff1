#include "editor/validate.h"

void ValidateCommand() {}
bool IsPlainDosName(std::string_view) { return false; }
