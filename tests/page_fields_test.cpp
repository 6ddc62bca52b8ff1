// The record pages' field table against the record's own field table: a
// field shown, edited and stored must agree on its bytes and its kind.
#include <gtest/gtest.h>

#include <string>

#include "editor/page_fields.h"
#include "record/fields.h"

namespace {

// The record field kinds a page field's editor may stand on.
bool KindsAgree(const PageField& p, const RecordField& r) {
  // Each listed kind returns from inside the switch, so a kind without a case falls out to false
  // and fails the table test until someone decides which record kind suits it.
  switch (p.kind) {
    case ActText:
    case ActPassword:
    case ActProtocol: return r.kind == FieldKind::Text;
    case ActNumber:
      return (p.mode == NumI16 || p.mode == NumI32) ? r.kind == FieldKind::Signed : r.kind == FieldKind::Unsigned;
    case ActDate: return r.kind == FieldKind::Date;
    case ActTime: return r.kind == FieldKind::Time;
    case ActFlags:
    case ActToggle: return r.kind == FieldKind::Flags;
    case ActChoice:
    case ActCycle:
    case ActRipFlip: return r.kind == FieldKind::Unsigned;
  }
  return false;
}

// A mode that is neither 8-bit nor 16-bit counts as four bytes.
size_t NumberSize(int mode) { return mode == NumU8 ? 1 : mode == NumU16 || mode == NumI16 ? 2 : 4; }

}  // namespace

TEST(PageFields, EveryRowAgreesWithItsRecordField) {
  for (size_t i = 0; i < PageFieldRows; ++i) {
    const PageField& p = PageFields[i];
    // The two tables are joined by byte offset, not by name. The pointer stays null if no record
    // field starts there, and the assertion below ends the test before r is used.
    const RecordField* r = nullptr;
    for (size_t k = 0; k < RecordFieldCount; ++k)
      if (RecordFields[k].offset == p.offset) r = &RecordFields[k];
    SCOPED_TRACE("page " + std::to_string(p.page) + ", row " + std::to_string(i));
    ASSERT_NE(r, nullptr) << "no record field starts at offset " << p.offset;
    SCOPED_TRACE(r->name);
    EXPECT_EQ(p.size, r->size);
    EXPECT_TRUE(KindsAgree(p, *r));
    if (p.kind == ActNumber) {
      EXPECT_EQ(NumberSize(p.mode), r->size);
    }
  }
}

TEST(PageFields, FieldsAreNumberedFromOneOnEveryPage) {
  int total = 0;
  for (int page = 1; page <= 3; ++page) {
    int count = PageFieldCount(page);
    total += count;
    EXPECT_EQ(FindPageField(page, 0), nullptr);
    EXPECT_EQ(FindPageField(page, count + 1), nullptr);
    for (int field = 1; field <= count; ++field) EXPECT_EQ(FindPageField(page, field)->page, page);
  }
  // The three counts must add up to the table's length, so a row filed under a page outside 1 to 3
  // shows up as a difference.
  EXPECT_EQ(size_t(total), PageFieldRows);
}
