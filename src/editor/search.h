// Search, jump, first and last, and the user list.
#pragma once

// Reads record i into EditRecord, makes it current, and tells whether it
// holds SearchText.
bool SearchRecord(int i);
void SearchCommand();       // "S"
void SearchAgainCommand();  // "A" (the loop has run the guard when a search was made)
void JumpCommand();         // "J"
void FirstCommand();        // "F"
void LastCommand();         // "L"
void UserListCommand();     // "U"
// The value of typed digits, however many (empty is 0); never wraps, so a
// number too large for its use stays too large and is refused there.
int EnteredNumber(const char* text);
