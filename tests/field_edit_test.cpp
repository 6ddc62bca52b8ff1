// Field editing: every field's editor, its box on the screen, and the bytes
// of the record it leaves behind (always compared whole).
#include <cstring>
#include <functional>

#include "editor/editor.h"
#include "editor/field_edit.h"
#include "harness.h"
#include "input/keys.h"
#include "records.h"

namespace {

// Keys as text: '\x7F' stands for Delete and '\x1E' for End.
void TypeKeys(const std::string& keys) {
  // Unlike Keys in the field box tests, this adds no Enter of its own: a script that needs one
  // ends in \r, and one without it can leave an editor waiting on purpose. The cast keeps a byte
  // above 0x7F from turning negative where char is signed.
  for (char c : keys) {
    if (c == '\x7F') Script::Key(KeyDelete);
    else if (c == '\x1E') Script::Key(KeyEnd);
    else Script::Key(static_cast<uint8_t>(c));
  }
}

// Pads a shown value to the box's width with the fill character, so Fill("-5", 5) is "-5" and
// three fill cells. The value must not be longer than the width: the difference is unsigned and
// would wrap to a huge count.
std::string Fill(const std::string& shown, int width) { return shown + std::string(width - shown.size(), '\xB0'); }

::testing::AssertionResult SameRecord(const UserRecord& got, const UserRecord& want) {
  // Compares raw bytes, so reserved bytes and whatever stands behind a text's terminator count as
  // well. Expected records therefore start as a copy of the same source record and are changed in
  // just the fields under test.
  auto g = reinterpret_cast<const uint8_t*>(&got), w = reinterpret_cast<const uint8_t*>(&want);
  for (size_t i = 0; i < UserRecordSize; ++i)
    if (g[i] != w[i]) {
      char where[64];
      snprintf(where, sizeof where, "offset 0x%03zX: got 0x%02X, want 0x%02X", i, g[i], w[i]);
      return ::testing::AssertionFailure() << "first difference at " << where;
    }
  return ::testing::AssertionSuccess();
}

}  // namespace

// Runs one field editor at a time on the global EditRecord. Load copies user 0 from the user base
// and clears RecordModified, and Edit picks the field through the globals, queues the keys and
// runs the editor. Tests that edit in a loop call Load again unless they mean to build on the last
// result.
class FieldEditTest : public HostFixture {
 protected:
  // StartWith has to come before Load, which reads user 0 back from the user base.
  void SetUp() override {
    HostFixture::SetUp();
    StartWith({testutil::EveryFieldRecord()});
    Load();
  }
  void Load() {
    // A failed ASSERT leaves just this function, not the test that called it; in SetUp it still
    // keeps the test body from running.
    ASSERT_TRUE(HostReadUser(EditRecord, 0));
    RecordModified = false;
  }
  // Edits field FIELD of PAGE with the keys; true when it ended normally.
  bool Edit(int page, int field, const std::string& keys, bool* redraw = nullptr) {
    // EditCurrentField takes no arguments and finds its field through these two globals, so they
    // are set before the run.
    CurrentPage = page;
    CurrentField = field;
    TypeKeys(keys);
    bool again = false;
    // Run gives false when the keys run out while the editor still waits for input. The tests use
    // that to look at a panel or list that is still open; "again" then keeps its false.
    bool ok = Run([&] { again = EditCurrentField(); });
    if (redraw) *redraw = again;
    return ok;
  }
};

// ---- One case per kind of editor, and the edge cases of each ----

struct EditCase {
  // Becomes part of the generated test's name, so it must be unique and made of letters and
  // digits.
  const char* name;
  int page, field;
  // Boxes need a closing \r, a pick list ends at a single key, and toggles and cycles take no key
  // at all, so their string is empty.
  std::string keys;
  // Applied to a fresh copy of the source record to build the expected one. An empty body states
  // that the edit must leave every byte alone.
  std::function<void(UserRecord&)> change;
  // The expected result of EditCurrentField: true where a box, panel or list covered part of the
  // page, and for the RIP font; false for toggles and login checks, which print into their own
  // cell.
  bool redraw;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of EditCase. Without
// it a failing case would be printed as a dump of its bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface rather than TestWithParam, because FieldEditTest already brings in the Test
// base class.
class FieldEditKinds : public FieldEditTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(FieldEditKinds, StoresExactlyTheEditedBytes) {
  const EditCase& c = GetParam();
  UserRecord expected = testutil::EveryFieldRecord();
  c.change(expected);
  // Starts as the opposite of what is expected, so a value that was never written cannot pass.
  bool redraw = !c.redraw;
  ASSERT_TRUE(Edit(c.page, c.field, c.keys, &redraw)) << ScreenDump();
  // Catches an editor that ended too early, for example a box that closed before it had read the
  // whole script.
  EXPECT_TRUE(Script::Idle()) << "keys left over";
  EXPECT_TRUE(SameRecord(EditRecord, expected));
  EXPECT_EQ(redraw, c.redraw);
  // Holds for the cases that change nothing too: opening an editor marks the record, whether or
  // not a byte differs afterwards.
  EXPECT_TRUE(RecordModified);
  EXPECT_TRUE(SameRecord(Stored(0), testutil::EveryFieldRecord()));  // nothing is stored here
}

// Kept as separate strings because a hex escape takes in every hex digit that follows: "\x7F"
// written directly before "300" in one literal would be read as a single, far too large character.
const std::string Del = "\x7F", End = "\x1E";
// A box opens with the cursor on the first character, so n Deletes remove the first n: three empty
// a Level of "100".
std::string Dels(int n) { return std::string(n, '\x7F'); }

// Typed text is inserted at the cursor, so "New " lands before Springfield, and is cut at the
// field's width. Number boxes drop letters and minus signs ("2a5-0" gives 250) and clamp to the
// field's type: 70000 becomes 65535 in an unsigned 16-bit field, 40000 becomes 32767 in a signed
// one. An emptied number is 0, while an empty password keeps the old one. In the flag panel B is
// bit 30 and 6 is bit 0, and Escape keeps toggles already made. A pick list closes without a
// change on a key outside its choices.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldEditKinds,
    ::testing::Values(
        EditCase{"Text", 1, 4, "New \r", [](UserRecord& r) { SetFieldText(r.City, "New Springfield"); }, true},
        EditCase{"TextFullCity", 1, 4, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234\r",
                 [](UserRecord& r) { SetFieldText(r.City, "ABCDEFGHIJKLMNOPQRSTUVWXY"); }, true},
        EditCase{"TextComment76", 1, 17, End + std::string(70, 'c') + "\r",
                 [](UserRecord& r) { SetFieldText(r.Comment, "A comment" + std::string(67, 'c')); }, true},
        EditCase{"UpperText", 1, 26, End + "fr\r", [](UserRecord& r) { SetFieldText(r.Language, "ENGLISHF"); },
                 true},
        EditCase{"NumberU16", 1, 11, Dels(3) + "2a5-0\r", [](UserRecord& r) { r.Level = 250; }, true},
        EditCase{"NumberU16TooBig", 1, 14, Dels(2) + "70000\r", [](UserRecord& r) { r.ExpLevel = 65535; }, true},
        EditCase{"NumberEmptied", 1, 11, Dels(3) + "\r", [](UserRecord& r) { r.Level = 0; }, true},
        EditCase{"NumberI16KeepsMinus", 3, 1, End + "0\r", [](UserRecord& r) { r.TbTimeBalance = -50; }, true},
        EditCase{"NumberI16MinusDeleted", 3, 1, Del + "\r", [](UserRecord& r) { r.TbTimeBalance = 5; }, true},
        EditCase{"NumberI16TooBig", 3, 2, Dels(2) + "40000\r", [](UserRecord& r) { r.TbKbBalance = 32767; }, true},
        EditCase{"NumberU32", 2, 4, Dels(2) + "3000000000\r", [](UserRecord& r) { r.NumDownloads = 3000000000u; },
                 true},
        EditCase{"NumberU32TooBig", 2, 3, Dels(4) + "9999999999\r",
                 [](UserRecord& r) { r.TimesCalled = 4294967295u; }, true},
        EditCase{"NumberI32TooBig", 2, 2, Dels(2) + "3000000000\r",
                 [](UserRecord& r) { r.TimeUsedToday = 2147483647; }, true},
        EditCase{"PendingCreditAbove31Bits", 2, 23, Dels(2) + "3000000000\r",
                 [](UserRecord& r) { r.PendingCredit = 3000000000u; }, true},
        EditCase{"NumberU8TooBig", 3, 15, Del + "300\r", [](UserRecord& r) { r.QwkArchiver = 255; }, true},
        EditCase{"NetmailCredit", 1, 28, Dels(5) + "40000\r", [](UserRecord& r) { r.NetmailCredit = 40000; }, true},
        EditCase{"NetmailCreditAbove16Bits", 1, 28, Dels(5) + "4294967295\r",
                 [](UserRecord& r) { r.NetmailCredit = 4294967295u; }, true},
        EditCase{"Date", 1, 13, "010196\r", [](UserRecord& r) { r.ExpDate = {1, 1, 96}; }, true},
        EditCase{"Time", 1, 31, "1234\r", [](UserRecord& r) { r.LastTime = {12, 34, 7}; }, true},
        EditCase{"FlagPanel", 1, 12, "B6\r", [](UserRecord& r) { r.AccessFlags = 0xC0000000; }, true},
        EditCase{"FlagPanelEscape", 1, 16, "6\x1b", [](UserRecord& r) { r.ExpFlagsOff = 0x00000003; }, true},
        EditCase{"PickList", 1, 22, "2", [](UserRecord& r) { r.Sex = 2; }, true},
        EditCase{"PickListNoChange", 1, 22, "3", [](UserRecord&) {}, true},
        EditCase{"PickListOutOfRange", 1, 23, "9", [](UserRecord&) {}, true},
        EditCase{"PickListLetter", 1, 23, "x", [](UserRecord&) {}, true},
        EditCase{"PickListDateFormat", 1, 23, "0", [](UserRecord& r) { r.DateFormat = 0; }, true},
        EditCase{"PickListLogLevel", 1, 27, "3", [](UserRecord& r) { r.LogLevel = 3; }, true},
        EditCase{"PickListLogLevelNoChange", 1, 27, "4", [](UserRecord&) {}, true},
        EditCase{"ToggleSets", 2, 38, "", [](UserRecord& r) { r.UserFlags |= UfDeleted; }, false},
        EditCase{"ToggleClears", 2, 29, "", [](UserRecord& r) { r.UserFlags &= ~UfHidden; }, false},
        EditCase{"CycleFromNo", 2, 9, "", [](UserRecord& r) { r.CheckMail = 1; }, false},
        EditCase{"CycleFromAsk", 2, 25, "", [](UserRecord& r) { r.CheckNewFiles = 0; }, false},
        EditCase{"RipFlip", 3, 16, "", [](UserRecord& r) { r.RipFont = 3; }, true},
        EditCase{"DefaultProt", 1, 25, Del + "z\r", [](UserRecord& r) { r.DefaultProtocol = 'Z'; }, true},
        EditCase{"DefaultProtEmptied", 1, 25, Del + "\r", [](UserRecord& r) { r.DefaultProtocol = 0; }, true},
        EditCase{"Password", 1, 3, "newpw\r", [](UserRecord& r) { SetFieldText(r.Password, "newpw"); }, true},
        EditCase{"PasswordEmpty", 1, 3, "\r", [](UserRecord&) {}, true}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// ---- Every field: its box (place, title, width, value shown) ----

struct BoxField {
  // Column and row are the box's top left corner; the value starts two columns to the right and
  // one row down. Width counts the value's cells, not the frame.
  int page, field, column, row, width;
  const char* title;
  // Comes from the values in testutil::EveryFieldRecord, so the two must change together. The
  // password's is empty because its box never opens with the old value.
  std::string shown;  // the value as the box opens
};

// clang-format off
const BoxField BoxFields[] = {
    {1, 1, 15, 4, 35, "Enter New Name", "Sysop Supreme"},
    {1, 2, 15, 4, 35, "Enter New Alias", "Sys"},
    {1, 3, 15, 5, 16, "Enter New PassWord", ""},
    {1, 4, 15, 7, 25, "Enter New City", "Springfield"},
    {1, 5, 15, 8, 25, "Enter New State", "Ohio"},
    {1, 6, 15, 8, 25, "Enter New Country", "Nowhere Land"},
    {1, 7, 15, 11, 50, "Enter Address Line 1", "1 Main St"},
    {1, 8, 15, 11, 50, "Enter Address Line 2", "Suite 2"},
    {1, 9, 15, 11, 50, "Enter Address Line 3", "Box 3"},
    {1, 10, 15, 5, 35, "Enter the Username to Forward Mail To", "Other User"},
    {1, 11, 15, 8, 5, "Enter the User Level", "100"},
    {1, 13, 24, 13, 8, "Enter the Expiration Date", "08/07/96"},
    {1, 14, 24, 13, 5, "Enter Fallback Level After Expiration", "10"},
    {1, 17, 1, 16, 76, "Enter a Comment", "A comment"},
    {1, 18, 40, 6, 15, "Enter the Voice Telephone Number", "555-1234"},
    {1, 19, 40, 6, 15, "Enter the Data Telephone Number", "555-5678"},
    {1, 20, 40, 6, 15, "Enter the Fax Telephone Number", "555-9999"},
    {1, 21, 40, 6, 8, "Enter the Birthdate", "12/24/95"},
    {1, 24, 40, 9, 5, "Enter the Screen Length", "24"},
    {1, 25, 40, 10, 1, "Enter the Default Protocol Key", "X"},
    {1, 26, 40, 11, 8, "Enter the Language", "ENGLISH"},
    {1, 28, 40, 10, 10, "Enter the Netmail Credit", "70000"},
    {1, 29, 40, 13, 8, "Enter the First Login Date", "10/09/94"},
    {1, 30, 40, 13, 8, "Enter the Last Login Date", "02/01/99"},
    {1, 31, 40, 13, 8, "Enter the Last Login Time", "23:59:07"},
    {2, 1, 5, 6, 50, "Enter New Company", "Acme Corp"},
    {2, 2, 5, 8, 10, "Enter Time Used Today", "60"},
    {2, 3, 5, 8, 10, "Enter Number Of Times Called", "1234"},
    {2, 4, 5, 12, 10, "Enter Total Number of Downloads", "11"},
    {2, 5, 5, 12, 10, "Enter Total KBytes Downloaded", "2222"},
    {2, 6, 5, 12, 10, "Enter Total Number of Uploads", "33"},
    {2, 7, 5, 12, 10, "Enter Total KBytes Uploaded", "4444"},
    {2, 8, 5, 14, 5, "Enter Last File Area Accessed", "7"},
    {2, 18, 29, 8, 10, "Enter Total Messages Posted", "55"},
    {2, 19, 29, 9, 8, "Enter the Date of the Last Password Change", "04/03/98"},
    {2, 20, 29, 9, 8, "Enter the Date of the Last New Files Check", "06/05/97"},
    {2, 21, 29, 10, 10, "Enter Total Time Used", "99999"},
    {2, 22, 29, 12, 10, "Enter KBytes Downloaded Today", "4294967295"},
    {2, 23, 29, 12, 10, "Enter Netmail Credits Pending", "12"},
    {2, 24, 29, 14, 5, "Enter Last Message Area Accessed", "8"},
    {3, 1, 25, 13, 5, "Enter Time Bank Time Balance", "-5"},
    {3, 2, 25, 13, 5, "Enter Time Bank KByte Balance", "10"},
    {3, 3, 25, 13, 5, "Enter Time Bank Time Withdrawn Today", "3"},
    {3, 4, 25, 13, 5, "Enter Time Bank Kbytes Withdrawn Today", "4"},
    {3, 5, 25, 13, 5, "Enter Time Bank Time Deposited Today", "5"},
    {3, 6, 25, 13, 5, "Enter Time Bank KBytes Deposited Today", "6"},
    {3, 7, 25, 13, 5, "Enter Time Bank Time Loaned", "7"},
    {3, 8, 25, 13, 5, "Enter Time Bank KBytes Loaned", "8"},
    {3, 9, 25, 13, 8, "Enter Date when Time Loaned Should Be Payed Off", "01/12/92"},
    {3, 10, 25, 13, 8, "Enter Date when KBytes Loaned Should Be Payed Off", "02/13/91"},
    {3, 11, 25, 13, 8, "Enter the Last Used Date of the Time Bank", "12/11/93"},
    {3, 12, 5, 18, 10, "Enter the Highest Message Number Read", "123456"},
    {3, 13, 5, 18, 5, "Enter QWK Maximum Messages Per Area", "50"},
    {3, 14, 5, 18, 5, "Enter QWK Total Maximum Messages", "500"},
    {3, 15, 5, 18, 3, "Enter the number for the QWK Archiver", "2"},
};
// clang-format on

TEST_F(FieldEditTest, EveryBoxOpensInItsPlaceAndEnterKeepsTheValue) {
  for (const BoxField& b : BoxFields) {
    SCOPED_TRACE("page " + std::to_string(b.page) + " field " + std::to_string(b.field));
    // Also clears RecordModified, so the check below speaks for this edit and not for the one
    // before.
    Load();
    Script::ClearOutput();
    bool redraw = false;
    ASSERT_TRUE(Edit(b.page, b.field, "\r", &redraw));
    EXPECT_TRUE(redraw);
    EXPECT_TRUE(RecordModified);
    EXPECT_TRUE(SameRecord(EditRecord, testutil::EveryFieldRecord()));
    std::string title = b.title;
    int length = static_cast<int>(title.size());
    EXPECT_EQ(At(b.column, b.row, length + 3), "\xC9\xB5 " + title);
    // Narrow boxes end after the value, wide ones after the title.
    int corner = b.column + std::max(b.width + 3, length + 5);
    // Two samples: width 35 with a 14-character title gives max(38, 19), so a box at column 15 has
    // its corner at 53; width 5 with a 20-character title gives max(8, 25), so the corner is at
    // 40.
    EXPECT_EQ(At(corner, b.row, 1), "\xBB");
    EXPECT_EQ(At(b.column, b.row + 2, 1), "\xC8");
    // Told by shape: eight characters with a separator in third place. A telephone number such as
    // "555-1234" is also eight long, but has a digit there and is checked as text with its fill.
    bool dateOrTime = b.shown.size() == 8 && (b.shown[2] == '/' || b.shown[2] == ':');
    if (dateOrTime) EXPECT_EQ(At(b.column + 2, b.row + 1, 8), b.shown);
    else EXPECT_EQ(At(b.column + 2, b.row + 1, b.width), Fill(b.shown, b.width));
  }
}

// Every number box with its field at all ones: the text shows the field's
// width and signedness, and Enter stores the same bits back.
const struct {
  // Each pair must also stand in BoxFields, which supplies the place and width of the box.
  int page, field;
  // All bits set reads as -1 in a signed field and as the type's maximum in an unsigned one, so a
  // wrong width or sign in the editor shows up as a different text.
  const char* shown;
} AllOnesNumbers[] = {
    {1, 11, "65535"},      {1, 14, "65535"},      {1, 24, "65535"},      {1, 28, "4294967295"},
    {2, 2, "-1"},          {2, 3, "4294967295"},  {2, 4, "4294967295"},  {2, 5, "4294967295"},
    {2, 6, "4294967295"},  {2, 7, "4294967295"},  {2, 8, "65535"},       {2, 18, "4294967295"},
    {2, 21, "4294967295"}, {2, 22, "4294967295"}, {2, 23, "4294967295"}, {2, 24, "65535"},
    {3, 1, "-1"},          {3, 2, "-1"},          {3, 3, "-1"},          {3, 4, "-1"},
    {3, 5, "65535"},       {3, 6, "65535"},       {3, 7, "65535"},       {3, 8, "65535"},
    {3, 12, "4294967295"}, {3, 13, "65535"},      {3, 14, "65535"},      {3, 15, "255"},
};

// The letter test relies on this to know which boxes refuse a q, so a number field left out of the
// table would be expected to show one.
bool IsNumberBox(int page, int field) {
  for (const auto& n : AllOnesNumbers)
    if (n.page == page && n.field == field) return true;
  return false;
}

TEST_F(FieldEditTest, NumberBoxesShowTheirFieldsWidthAndSign) {
  UserRecord ones;
  std::memset(&ones, 0xFF, sizeof ones);
  for (const auto& n : AllOnesNumbers) {
    SCOPED_TRACE("page " + std::to_string(n.page) + " field " + std::to_string(n.field));
    // Set directly instead of through Load, so that every byte around the edited number is 0xFF
    // too and a store of the wrong size or place has a neighbour to disturb.
    EditRecord = ones;
    ASSERT_TRUE(Edit(n.page, n.field, "\r"));
    const BoxField* box = nullptr;
    for (const BoxField& b : BoxFields)
      if (b.page == n.page && b.field == n.field) box = &b;
    // Stops before the null pointer is used when a number field has no row in BoxFields.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(At(box->column + 2, box->row + 1, box->width), Fill(n.shown, box->width));
    EXPECT_TRUE(SameRecord(EditRecord, ones));
  }
}

TEST_F(FieldEditTest, EveryTextBoxTakesLettersInItsMode) {
  // A q typed at the end: as typed, upper-cased, masked, or refused by a
  // digits-only box.
  for (const BoxField& b : BoxFields) {
    bool dateOrTime = b.shown.size() == 8 && (b.shown[2] == '/' || b.shown[2] == ':');
    // Dates and times take digits only and have no free cell at the end. The default protocol, one
    // character wide and already holding X, is skipped as full; the language, with 7 of 8 cells
    // used, is not.
    if (dateOrTime || int(b.shown.size()) >= b.width) continue;  // a full box takes nothing more
    SCOPED_TRACE("page " + std::to_string(b.page) + " field " + std::to_string(b.field));
    Load();
    ASSERT_TRUE(Edit(b.page, b.field, End + "q\r"));
    bool upper = b.page == 1 && b.field == 26;
    bool masked = b.page == 1 && b.field == 3;
    // The cell just behind the old value tells the mode: a refused key leaves the fill character,
    // the password box shows its mask, and the language box a capital.
    char seen = IsNumberBox(b.page, b.field) ? '\xB0' : masked ? '*' : upper ? 'Q' : 'q';
    EXPECT_EQ(At(b.column + 2 + int(b.shown.size()), b.row + 1, 1), std::string(1, seen));
  }
}

TEST_F(FieldEditTest, EveryOtherFieldLeavesTheRecordAloneWithoutAChoice) {
  // Flag panels and pick lists given only Enter change nothing.
  const std::pair<int, int> fields[] = {{1, 12}, {1, 15}, {1, 16}, {1, 22}, {1, 23}, {1, 27}};
  for (auto [page, field] : fields) {
    SCOPED_TRACE(field);
    Load();
    bool redraw = false;
    // Enter closes a pick list as well as a flag panel, and the record is still marked as
    // modified.
    ASSERT_TRUE(Edit(page, field, "\r", &redraw));
    EXPECT_TRUE(redraw);
    EXPECT_TRUE(RecordModified);
    EXPECT_TRUE(SameRecord(EditRecord, testutil::EveryFieldRecord()));
  }
}

TEST_F(FieldEditTest, NumberBoxesShowSignedValuesWithTheirMinus) {
  ASSERT_TRUE(Edit(3, 1, "\r"));
  EXPECT_EQ(At(27, 14, 5), "-5\xB0\xB0\xB0");
  // The digits-only box refuses a typed minus.
  Load();
  // The two Deletes remove the old "10"; the minus is dropped and the 7 is stored as a positive
  // number.
  ASSERT_TRUE(Edit(3, 2, Dels(2) + "-7\r"));
  EXPECT_EQ(EditRecord.TbKbBalance, 7);
  // The smallest 32-bit value fits the box's text whole.
  Load();
  // As text this is "-2147483648", eleven characters in a box ten wide. The box shows the first
  // ten, but the edited text must keep the last digit, or Enter would store -214748364.
  EditRecord.TimeUsedToday = INT32_MIN;
  UserRecord before = EditRecord;
  ASSERT_TRUE(Edit(2, 2, "\r"));
  EXPECT_EQ(At(7, 9, 10), "-214748364");
  EXPECT_TRUE(SameRecord(EditRecord, before));
}

TEST_F(FieldEditTest, NetmailCreditAbove16BitsSurvivesEnter) {
  // The test needs a credit above 65535: cut to 16 bits, 70000 would come back as 4464.
  ASSERT_EQ(EditRecord.NetmailCredit, 70000u);
  ASSERT_TRUE(Edit(1, 28, "\r"));
  EXPECT_EQ(EditRecord.NetmailCredit, 70000u);
  EXPECT_EQ(At(42, 11, 10), Fill("70000", 10));
}

TEST_F(FieldEditTest, PasswordIsTypedIntoAnEmptyMaskedBox) {
  ASSERT_TRUE(Edit(1, 3, "newpw\r"));
  EXPECT_EQ(FieldText(EditRecord.Password), "newpw");
  EXPECT_EQ(At(17, 6, 16), Fill("*****", 16));
  // The screen alone would not show a text that was sent and then overwritten, so the whole output
  // is searched for the clear text.
  EXPECT_EQ(Script::Output().find("newpw"), std::string::npos);
  EXPECT_EQ(Script::Output().find("secret"), std::string::npos);
  // Sixteen characters at most.
  Load();
  // Nineteen letters are typed; the last three, q to s, find no room.
  ASSERT_TRUE(Edit(1, 3, "abcdefghijklmnopqrs\r"));
  EXPECT_EQ(FieldText(EditRecord.Password), "abcdefghijklmnop");
  EXPECT_EQ(EditRecord.Reserved05D[0], 1);
}

TEST_F(FieldEditTest, PickListsDrawTheirOptions) {
  struct Case {
    int field, top;
    std::vector<std::string> rows;
  } cases[] = {
      {22,
       7,
       {"\xC9\xB5 Sex Type \xC6\xCD\xCD\xCD\xCD\xCD\xBB", "\xBA 0. Unknown      \xBA", "\xBA 1. Male         \xBA",
        "\xBA 2. Female       \xBA", "\xBA 3. No Change    \xBA", "\xC8\xB5 Please Select \xC6\xBC"}},
      {23,
       8,
       {"\xC9\xB5 Date Type \xC6\xCD\xCD\xCD\xCD\xBB", "\xBA 0. MM/DD/YY     \xBA", "\xBA 1. YY/MM/DD     \xBA",
        "\xBA 2. DD/MM/YY     \xBA", "\xBA 3. No Change    \xBA", "\xC8\xB5 Please Select \xC6\xBC"}},
      {27,
       12,
       {"\xC9\xB5 Log Level \xC6\xCD\xCD\xCD\xCD\xBB", "\xBA 0. Friend       \xBA", "\xBA 1. Normal       \xBA",
        "\xBA 2. Suspicious   \xBA", "\xBA 3. Extensive    \xBA", "\xBA 4. No Change    \xBA",
        "\xC8\xB5 Please Select \xC6\xBC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Load();
    // With no key to read, the list stays open and can be compared on the screen.
    ASSERT_FALSE(Edit(1, c.field, ""));  // waiting for the choice
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(At(40, c.top + int(i), 19), c.rows[i]);
    EXPECT_EQ(ScreenAttr(42, c.top + 1), 0x07);  // options in colour 7
    EXPECT_EQ(ScreenAttr(40, c.top + 1), 0x0B);  // frame in colour 1
  }
}

TEST_F(FieldEditTest, TogglesPrintTheirNewStateInTheirCell) {
  struct Case {
    int field;
    uint32_t mask;
    int column, row;
  } cases[] = {
      {10, UfScreenPause, 18, 14},
      {11, UfClearScreen, 18, 15},
      {12, UfNoIbmChars, 18, 16},
      {13, UfHotkeys, 18, 17},
      {14, UfAnsi, 18, 18},
      {15, UfAvatar, 18, 19},
      {16, UfAvatarPlus, 18, 20},
      {17, UfNoRip, 18, 21},
      {26, UfNoKill, 46, 14},
      {27, UfIgnoreDownloadHours, 46, 15},
      {28, UfNoTopStatistics, 46, 16},
      {29, UfHidden, 46, 17},
      {30, UfQuiet, 46, 18},
      {31, UfFullScreenEditor, 46, 19},
      {32, UfAttentionMusic, 72, 14},
      {33, UfPagePriority, 72, 15},
      {34, UfLocalOnly, 72, 16},
      {35, UfMultiLogon, 72, 17},
      {36, UfFreeChatTime, 72, 18},
      {37, UfGuest, 72, 19},
      {38, UfDeleted, 72, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Load();
    // Read before the edit, since the text expected in the cell is the opposite of this state.
    bool wasSet = EditRecord.UserFlags & c.mask;
    UserRecord expected = testutil::EveryFieldRecord();
    // Flips the one bit under test, so a toggle that touches another flag fails the record
    // comparison.
    expected.UserFlags ^= c.mask;
    ASSERT_TRUE(Edit(2, c.field, ""));
    EXPECT_TRUE(SameRecord(EditRecord, expected));
    // The word follows the bit itself, also for flags whose name is a negative, such as UfNoRip.
    // The blank in "No " wipes the last letter of an earlier "Yes".
    EXPECT_EQ(At(c.column, c.row, 3), wasSet ? "No " : "Yes");
    EXPECT_EQ(Screen.column, c.column + 3);
    EXPECT_EQ(Screen.row, c.row);
  }
}

TEST_F(FieldEditTest, LoginChecksCycleNoYesAskNo) {
  const char* seen[] = {"Yes", "Ask", "No "};
  // There is no Load between the rounds, so each edit continues from the value the last one stored
  // and the third closes the circle.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Edit(2, 9, ""));
    EXPECT_EQ(At(29, 13, 3), seen[i]);
  }
  EXPECT_EQ(EditRecord.CheckMail, 0);
  ASSERT_TRUE(Edit(2, 25, ""));  // from Ask
  EXPECT_EQ(At(67, 13, 3), "No ");
  EXPECT_EQ(EditRecord.CheckNewFiles, 0);
  // A value the cycle does not know stays, and nothing is printed.
  EditRecord.CheckMail = 5;
  // The rounds above printed both words, so the searches below need an empty output to start from.
  Script::ClearOutput();
  ASSERT_TRUE(Edit(2, 9, ""));
  EXPECT_EQ(EditRecord.CheckMail, 5);
  EXPECT_EQ(Script::Output().find("Yes"), std::string::npos);
  EXPECT_EQ(Script::Output().find("No"), std::string::npos);
}

TEST_F(FieldEditTest, RipFontFlipsBitZeroOnly) {
  // Covers both states of bit 0 with the other bits clear and set: 2 becomes 3, 3 becomes 2, and
  // 0xFE becomes 0xFF.
  for (uint8_t from : {0, 1, 2, 3, 0xFE}) {
    EditRecord.RipFont = from;
    ASSERT_TRUE(Edit(3, 16, ""));
    EXPECT_EQ(EditRecord.RipFont, from ^ 1);
  }
}

TEST_F(FieldEditTest, FlagHelpInThePanelRedrawsThePageWithTheToggles) {
  // B is toggled before the two control keys pass through the flag help, so the redraw has a
  // change to show. The script ends with the panel open, hence the false.
  ASSERT_FALSE(Edit(1, 12, "B\x06\x11"));  // back in the panel, waiting
  EXPECT_EQ(EditRecord.AccessFlags, 0xC0000001u);
  // The page under the panel shows the toggles made so far.
  EXPECT_NE(Row(13).find("AB" + std::string(29, '-') + "6"), std::string::npos) << ScreenDump();
  // The panel's own row of 32 flags, A for bit 31 down to 6 for bit 0, with a dash for each clear
  // bit: 0xC0000001 shows A, B and 6.
  EXPECT_EQ(At(17, 9, 32), "AB" + std::string(29, '-') + "6");
}

TEST_F(FieldEditTest, UnterminatedTextIsEditedWithinItsField) {
  std::memset(EditRecord.City, 'c', sizeof EditRecord.City);  // no terminator
  UserRecord expected = EditRecord;
  // The editor's text ends after 25 characters, so Enter turns the byte behind them into a
  // terminator; the other bytes must stay.
  expected.City[25] = 0;
  ASSERT_TRUE(Edit(1, 4, "\r"));
  EXPECT_TRUE(SameRecord(EditRecord, expected));
  EXPECT_EQ(At(17, 8, 25), std::string(25, 'c'));
}

TEST_F(FieldEditTest, EditsSavedByTheGuardReachTheUserBaseAndNothingElse) {
  // The second record gives KeyRight somewhere to go; leaving the changed first one brings up the
  // question that the final s answers with Save.
  StartWith({testutil::EveryFieldRecord(), testutil::MakeUser(1, "Next User")});
  // Page 2 field 3 (Times Called) retyped, page 1 field 28 (the credit above
  // 16 bits) opened and left, page 3 field 16 (RIP font) flipped; then the
  // next record, and Save.
  Script::Key('1');
  Script::Key('N');
  Script::Key(KeyDown);
  Script::Key(KeyDown);
  // Enter opens the box, four Deletes remove "1234", and the second Enter stores 77.
  TypeKeys("\r" + Dels(4) + "77\r");
  Script::Key('1');
  for (int i = 0; i < 4; ++i) Script::Key(KeyUp);  // 1 -> 31 -> 30 -> 29 -> 28
  // The first Enter opens the credit box, the second leaves it unchanged, and 3 turns to page 3
  // with its first field selected.
  TypeKeys("\r\r3");
  // Wraps from the first field of page 3 to its last, 16.
  Script::Key(KeyUp);
  TypeKeys("\r");
  Script::Key(KeyRight);
  TypeKeys("s");
  // The editor does not end by itself here: after the save it waits for a command and the script
  // is empty.
  EXPECT_FALSE(Run(RunEditor));
  EXPECT_TRUE(Script::Idle());
  UserRecord expected = testutil::EveryFieldRecord();
  expected.TimesCalled = 77;
  expected.RipFont = 3;
  EXPECT_TRUE(SameRecord(Stored(0), expected));
  // Record numbers start at 0, so this is the second user: the move went through after the save.
  EXPECT_EQ(CurrentRecord, 1);
}

TEST_F(FieldEditTest, TheLoopMarksTheRecordAndRedrawsAfterAnUnchangedEdit) {
  // Ten steps down from field 1.
  for (int i = 0; i < 10; ++i) Script::Key(KeyDown);  // to field 11, Level
  // The first Enter opens the Level box, the second accepts the value as it stands.
  Script::Key(KeyEnter);
  Script::Key(KeyEnter);
  EXPECT_FALSE(Run(RunEditor));  // waiting for the next command
  EXPECT_EQ(CurrentField, 11);
  EXPECT_TRUE(RecordModified);
  EXPECT_TRUE(SameRecord(EditRecord, testutil::EveryFieldRecord()));
  // The page stands again where the box was.
  EXPECT_EQ(At(16, 8, 9), "1 Main St");
  // The Level cell lies below the box, which took rows 8 to 10, and shows the unchanged value.
  EXPECT_EQ(At(16, 12, 5), "100  ");
}
