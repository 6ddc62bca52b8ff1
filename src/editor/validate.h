// Validation with a template of TEMPLATE.PB.
#pragma once
#include <string_view>

void ValidateCommand();  // "V"
// A plain DOS file name (at most 8 characters, no path, drive or blanks).
bool IsPlainDosName(std::string_view name);
