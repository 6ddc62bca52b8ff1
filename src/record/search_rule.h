// The search rule of the editor's "S" and of the command line's find: a
// text found, without regard to case, in one of the searched fields.
#pragma once
#include "formats/user_record.h"

// The longest search text the rule takes.
constexpr int SearchTextLimit = 75;

bool RecordHoldsText(const UserRecord& record, const char* text);
