// Tables of the user record's fields that several screens share: the text
// fields a search looks through, and the 21 user option bits with the name
// each screen gives them.
#pragma once
#include <cstddef>
#include <cstdint>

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
};
extern const UserFlagName UserFlagNames[21];
