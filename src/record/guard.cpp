#include "record/guard.h"

bool SameText(std::string_view a, std::string_view b) { return a == b; }
bool IsUserOnline() { return false; }
void GuardRecord() {}
