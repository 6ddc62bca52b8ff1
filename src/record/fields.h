// Tables of the user record's fields that several screens share: the text
// fields a search looks through, and the 21 user option bits with the name
// each screen and the command line give them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/user_record.h"

// A text field of UserRecord: its bytes, which may lack a terminator.
struct TextField {
  const char* name;
  size_t offset, size;
};
constexpr size_t LongestTextField = 81;  // Comment

// Name, Alias, Country, State, City, Company, the three address lines,
// Comment and the three phone numbers.
extern const TextField SearchedFields[13];
inline const char* FieldBytes(const UserRecord& r, const TextField& f) {
  return reinterpret_cast<const char*>(&r) + f.offset;
}

// UserFlags bit n is UserFlagNames[n].
struct UserFlagName {
  const char* page;    // record page 2, before its row of dots
  const char* menu;    // the global change's field menu
  const char* filter;  // the global change's filter
  const char* word;    // the command line's user_flags, --user-on, --user-off
};
extern const UserFlagName UserFlagNames[21];

// Every field of UserRecord, in the order they are stored, with a plain
// name ("name", "city", "access_flags") for lists, comparisons and the
// command line. The reserved stretches are fields too, so that the table
// covers every byte of the record.
enum class FieldKind : uint8_t {
  Text,      // zero-terminated text
  Unsigned,  // little-endian unsigned number of size bytes
  Signed,    // little-endian signed number of size bytes
  Date,      // RecordDate
  Time,      // RecordTime
  Flags,     // a 32-bit set of flags or option bits, compared bit by bit
  Bytes,     // reserved bytes
};
struct RecordField {
  const char* name;
  size_t offset, size;
  FieldKind kind;
};
extern const RecordField RecordFields[];
extern const size_t RecordFieldCount;
// The field of that name, or null.
const RecordField* FindRecordField(const char* name);
inline bool FieldDiffers(const UserRecord& a, const UserRecord& b, const RecordField& f) {
  return std::memcmp(reinterpret_cast<const char*>(&a) + f.offset, reinterpret_cast<const char*>(&b) + f.offset,
                     f.size) != 0;
}
