/*
 * Turns a mismatch between two byte strings into a short GoogleTest failure message. Both public
 * comparisons return success at once on equality; otherwise they find the first differing offset
 * and print a few bytes from each side as hex. The record comparison also maps that offset to a
 * record number and then to a field through the RecordFields table. Nothing is kept between calls.
 */
#include "compare.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "formats/user_record.h"
#include "record/fields.h"

namespace testutil {

namespace {

// The buffer holds exactly a separating space, two digits and the terminator; bytes 0a ff give "0a
// ff". Reading each byte as unsigned keeps values from 80 up at two digits.
std::string Hex(std::string_view bytes) {
  std::string out;
  char two[4];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%s%02x", out.empty() ? "" : " ", c);
    out += two;
  }
  return out;
}

// Stops at the shorter length, so a result equal to that length means one string is a prefix of
// the other: "abc" and "abcd" give 3.
size_t FirstDifference(std::string_view a, std::string_view b) {
  auto at = std::mismatch(a.begin(), a.begin() + std::ptrdiff_t(std::min(a.size(), b.size())), b.begin());
  return size_t(at.first - a.begin());
}

const RecordField* FieldAt(size_t offset) {
  for (size_t i = 0; i < RecordFieldCount; ++i)
    if (offset >= RecordFields[i].offset && offset < RecordFields[i].offset + RecordFields[i].size)
      return &RecordFields[i];
  return nullptr;
}

}  // namespace

::testing::AssertionResult SameUserBase(std::string_view got, std::string_view want) {
  if (got == want) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure();
  size_t gotCount = got.size() / UserRecordSize, wantCount = want.size() / UserRecordSize;
  result << "the user base holds " << gotCount << " records, " << wantCount << " expected";
  if (got.size() % UserRecordSize || want.size() % UserRecordSize)
    result << " (and a piece of " << got.size() % UserRecordSize << " bytes, " << want.size() % UserRecordSize
           << " expected)";
  size_t at = FirstDifference(got, want);
  size_t common = std::min(got.size(), want.size());
  // Past this point the offset lies inside both strings, so the substr calls below start within
  // each of them.
  if (at == common) return result << "; the shorter is the start of the longer";
  // With 1331-byte records, offset 1400 is byte 69 of record 1.
  size_t record = at / UserRecordSize, within = at % UserRecordSize;
  size_t differing = 0;
  // Earlier records are known to be equal, so counting starts here; it covers only whole records
  // present on both sides.
  for (size_t n = record; n < std::min(gotCount, wantCount); ++n)
    differing += got.substr(n * UserRecordSize, UserRecordSize) != want.substr(n * UserRecordSize, UserRecordSize);
  result << "; record " << record << " differs first";
  // Null when the byte belongs to no table entry; the raw offset is then reported instead.
  const RecordField* field = FieldAt(within);
  if (field) {
    result << ", in " << field->name << " (bytes " << field->offset << ".." << field->offset + field->size - 1
           << " of the record)";
    size_t start = record * UserRecordSize + field->offset;
    size_t shown = std::min<size_t>(field->size, 16);
    result << ": " << Hex(got.substr(start, shown)) << ", expected " << Hex(want.substr(start, shown))
           << (shown < field->size ? " ..." : "");
  } else {
    result << " at byte " << within << " of the record";
  }
  return result << "; " << differing << " of the records both hold differ";
}

::testing::AssertionResult SameBytes(std::string_view got, std::string_view want) {
  if (got == want) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure();
  result << got.size() << " bytes, " << want.size() << " expected";
  size_t at = FirstDifference(got, want);
  if (at == std::min(got.size(), want.size())) return result << "; the shorter is the start of the longer";
  return result << "; they differ first at byte " << at << ": " << Hex(got.substr(at, 16)) << ", expected "
                << Hex(want.substr(at, 16));
}

}  // namespace testutil
