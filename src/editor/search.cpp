#include "editor/search.h"

bool SearchRecord(int) { return false; }
void SearchCommand() {}
void SearchAgainCommand() {}
void JumpCommand() {}
void FirstCommand() {}
void LastCommand() {}
void UserListCommand() {}
