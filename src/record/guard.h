// The on-line test, and what the record guard decides and stores.
#pragma once
#include <string_view>

// Whole texts equal, letters compared without regard to case.
bool SameText(std::string_view a, std::string_view b);
// The user of EditRecord stands in ONLINE.PRO.
bool IsUserOnline();
// True when EditRecord must not be stored: its user is on line on another
// node (the caller's own record is his to change).
bool GuardRefuses();
// Stores EditRecord; the caller's own record is copied over CurrentUser too
// and the host is told.
void StoreEditRecord();
