// The search rule of the editor's "S" and of the command line's find: a text
// stands in one of a record's SearchedFields, letters folded as HostFindText
// folds them, wholly within the field's text (up to its terminator or the
// field's end).
#pragma once
#include "formats/user_record.h"
#include "host/host.h"

// The text as the search takes it: SearchText's bytes, at most 75 of them
// (a longer or empty text finds nothing). It refers to the text's bytes.
FoldedText SearchPattern(const char* text);
bool RecordHoldsText(const UserRecord& record, const FoldedText& pattern);
inline bool RecordHoldsText(const UserRecord& record, const char* text) {
  return RecordHoldsText(record, SearchPattern(text));
}

// The longest search text the rule takes.
constexpr int SearchTextLimit = 75;
