// The comparison of large byte strings: a failure says where they part.
#include <gtest/gtest.h>

#include <cstring>

#include "compare.h"
#include "formats/user_record.h"

namespace {

// Builds a base of numbered, otherwise zeroed user records, then damages copies of it and checks
// that the comparison helpers reject each copy with a message naming the first difference. An
// undamaged base must compare equal to itself.
std::string Base(int count) {
  std::string bytes;
  for (int n = 0; n < count; ++n) {
    UserRecord r{};
    r.RecordNo = n;
    SetFieldText(r.Name, "User " + std::to_string(n));
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return bytes;
}

}  // namespace

TEST(CompareTest, AFailureNamesTheFirstDifference) {
  const std::string base = Base(40);
  std::string calls = base, two = base, torn = base;
  uint32_t times = 77;
  // 77 is 4d in hex, hence "4d 00 00 00"; of the three changed records the message must name the
  // lowest, 7, and count all three.
  for (int n : {7, 9, 30})
    std::memcpy(calls.data() + n * UserRecordSize + offsetof(UserRecord, TimesCalled), &times, 4);
  // "User 39" fills name bytes 0 to 6, so the X lands just past the text and shows as the closing
  // 58.
  two[39 * UserRecordSize + offsetof(UserRecord, Name) + 7] = 'X';
  // Cutting 10 bytes leaves 39 whole records and a 1321-byte piece of the last.
  torn.resize(torn.size() - 10);
  struct Case {
    std::string got;
    const char* says;
  } cases[] = {
      {calls, "the user base holds 40 records, 40 expected; record 7 differs first, in times_called (bytes "
              "568..571 of the "
              "record): 4d 00 00 00, expected 00 00 00 00; 3 of the records both hold differ"},
      {two, "record 39 differs first, in name (bytes 4..39 of the record): 55 73 65 72 20 33 39 58"},
      {base.substr(0, 5 * UserRecordSize), "holds 5 records, 40 expected; the shorter is the start of the longer"},
      {torn, "holds 39 records, 40 expected (and a piece of 1321 bytes, 0 expected); the shorter is the start"},
  };
  EXPECT_TRUE(testutil::SameUserBase(base, base));
  for (const Case& c : cases) {
    ::testing::AssertionResult r = testutil::SameUserBase(c.got, base);
    EXPECT_FALSE(r);
    // Each expected text is only a fragment, so find() lets the rest of the message vary.
    EXPECT_NE(std::string(r.message()).find(c.says), std::string::npos) << r.message();
  }
  ::testing::AssertionResult r = testutil::SameBytes("abcdef", "abXdef");
  EXPECT_FALSE(r);
  // Offsets count from 0: byte 2 is c (63) against X (58).
  EXPECT_STREQ(r.message(), "6 bytes, 6 expected; they differ first at byte 2: 63 64 65 66, expected 58 64 65 66");
}
