// The on-line test and the record guard.
#pragma once
#include <string_view>

// Whole texts equal, letters compared without regard to case.
bool SameText(std::string_view a, std::string_view b);
// The user of EditRecord stands in ONLINE.PRO.
bool IsUserOnline();
// Run before leaving a modified record: refuses users on line on another
// node, otherwise asks Save or Cancel.
void GuardRecord();
