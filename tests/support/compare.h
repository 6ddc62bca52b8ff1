// Large byte strings compared by their first difference: a failure names
// the record, the field and the bytes there, and never prints megabytes
// (nor makes GoogleTest diff them line by line).
#pragma once
#include <gtest/gtest.h>

#include <string_view>

namespace testutil {

// Two user bases (whole 1331-byte records) hold the same bytes; else the
// number of records of each, the first record that differs (numbered from
// 0, as it stands in the file), its first differing field with the bytes of
// that field in both, and how many records differ.
::testing::AssertionResult SameUserBase(std::string_view got, std::string_view want);

// Two byte strings are equal; else their sizes, the first offset where they
// differ and a few bytes of each from there.
::testing::AssertionResult SameBytes(std::string_view got, std::string_view want);

}  // namespace testutil
