#include "global/global.h"

void ApplyToMatchingUsers() {}
void ListAffectedUsers() {}
bool ApplyGlobalChange() { return false; }
