// Search, search again, jump, first and last record, and the user list.
#include <functional>

#include "editor/search.h"
#include "harness.h"
#include "input/keys.h"

namespace {

// Every record can be told from the others by its text: record 3 is "User 3", "Alias3", level 13.
// The city is the same in all of them, so it never tells which record was read.
std::vector<UserRecord> Users(int count) {
  std::vector<UserRecord> users;
  for (int i = 0; i < count; ++i) {
    UserRecord u = testutil::MakeUser(i, "User " + std::to_string(i));
    u.Level = static_cast<uint16_t>(10 + i);
    SetFieldText(u.Alias, "Alias" + std::to_string(i));
    SetFieldText(u.City, "Springfield");
    users.push_back(u);
  }
  return users;
}

}  // namespace

// Tests queue keys with Script, run one command through Run, then look at CurrentRecord,
// EditRecord and the screen. Record numbers are counted from 0 here, while the screens show them
// from 1.
class SearchTest : public HostFixture {
 protected:
  // CurrentRecord and EditRecord are globals that outlive a start of the host. Clearing them keeps
  // a record left by an earlier case from passing for one the command under test has read.
  void StartUsers(std::vector<UserRecord> users) {
    StartWith(users);
    CurrentRecord = 0;
    std::memset(&EditRecord, 0, sizeof EditRecord);
  }
};

// Digits are read up to the first other character, so "12x3" gives 12. A number too large for 32
// bits stops at INT32_MAX, and 65537 must not come back as 1, which is what 16 bits would leave of
// it.
TEST(EnteredNumberTest, NeverWraps) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"", 0},          {"0", 0},         {"7", 7},         {"00012", 12},
               {"32768", 32768}, {"65537", 65537}, {"99999", 99999}, {"99999999999", INT32_MAX},
               {"12x3", 12}};
  for (const auto& c : cases) EXPECT_EQ(EnteredNumber(c.text), c.expected) << c.text;
}

// The word stands only in record 7 of ten. A search that reads the field stops there; one that
// doesn't runs through the base and ends on the last record, 9. Expecting 9 therefore proves that
// a field is left out. The mixed capitals in the cases show that case doesn't matter.
TEST_F(SearchTest, EveryTextFieldIsSearchedAndOnlyThose) {
  using Set = std::function<void(UserRecord&)>;
  struct Case {
    const char* field;
    Set set;
    bool searched;
  } cases[] = {
      {"Name", [](UserRecord& u) { SetFieldText(u.Name, "x Needle"); }, true},
      {"Alias", [](UserRecord& u) { SetFieldText(u.Alias, "needle"); }, true},
      {"Country", [](UserRecord& u) { SetFieldText(u.Country, "NEEDLE"); }, true},
      {"State", [](UserRecord& u) { SetFieldText(u.State, "needle"); }, true},
      {"City", [](UserRecord& u) { SetFieldText(u.City, "needle"); }, true},
      {"Company", [](UserRecord& u) { SetFieldText(u.Company, "needle"); }, true},
      {"Address1", [](UserRecord& u) { SetFieldText(u.Address1, "needle"); }, true},
      {"Address2", [](UserRecord& u) { SetFieldText(u.Address2, "needle"); }, true},
      {"Address3", [](UserRecord& u) { SetFieldText(u.Address3, "needle"); }, true},
      {"Comment",
       [](UserRecord& u) { SetFieldText(u.Comment, "A comment of sixty-odd characters before the word: needle"); },
       true},
      {"VoicePhone", [](UserRecord& u) { SetFieldText(u.VoicePhone, "needle"); }, true},
      {"DataPhone", [](UserRecord& u) { SetFieldText(u.DataPhone, "needle"); }, true},
      {"FaxPhone", [](UserRecord& u) { SetFieldText(u.FaxPhone, "555-needle"); }, true},
      {"ForwardTo", [](UserRecord& u) { SetFieldText(u.ForwardTo, "needle"); }, false},
      {"Password", [](UserRecord& u) { SetFieldText(u.Password, "needle"); }, false},
      {"Language", [](UserRecord& u) { SetFieldText(u.Language, "NEEDLE"); }, false},
      // A phone number filling its field without a terminator is still read within it.
      {"FaxPhone unterminated", [](UserRecord& u) { std::memcpy(u.FaxPhone, "0123456789needle", 16); }, true},
  };
  for (const auto& c : cases) {
    auto users = Users(10);
    c.set(users[7]);
    StartUsers(users);
    // Without this, SearchActive could still be set from the pass before and the check below would
    // prove nothing.
    ResetSystemState();
    Script::Type("needle\r");
    ASSERT_TRUE(Run(SearchCommand)) << c.field;
    EXPECT_EQ(CurrentRecord, c.searched ? 7 : 9) << c.field;
    // The unary plus hands the macro a plain value instead of a reference to the record's member.
    EXPECT_EQ(+EditRecord.RecordNo, CurrentRecord) << c.field;
    EXPECT_TRUE(SearchActive);
    EXPECT_STREQ(SearchText, "needle");
  }
}

TEST_F(SearchTest, SearchStartsAtRecordZeroAndKeepsItsText) {
  auto users = Users(10);
  SetFieldText(users[0].Comment, "common");
  SetFieldText(users[6].Company, "Common Ltd");
  StartUsers(users);
  // A search that went on from here would stop at record 6, which matches too. Only one that
  // starts over, and looks at record 0 itself, gives 0.
  CurrentRecord = 5;
  Script::Type("common\r");
  ASSERT_TRUE(Run(SearchCommand));
  EXPECT_EQ(CurrentRecord, 0);
  EXPECT_EQ(At(20, 11, 6), "common");  // typed into the box
  // A second search offers the previous text in its box.
  Script::ClearOutput();
  // Enter alone: the text searched for can only be the one the box offers.
  Script::Type("\r");
  ASSERT_TRUE(Run(SearchCommand));
  EXPECT_EQ(CurrentRecord, 0);
  EXPECT_EQ(At(20, 11, 6), "common");
  // substr counts from 0, so this is column 18: the box's corner stands two columns left of its
  // text at column 20.
  EXPECT_EQ(Row(10).substr(17, 3), "\xC9\xB5 ");
}

// The two matches are in different fields and differ in case from the typed text. The names are
// checked beside the numbers because the command must load the record, not just move
// CurrentRecord.
TEST_F(SearchTest, SearchAgainGoesOnFromTheNextRecordAndStopsAtTheEnd) {
  auto users = Users(10);
  SetFieldText(users[3].State, "Ohio");
  SetFieldText(users[6].Address2, "1 ohio road");
  StartUsers(users);
  Script::Type("OHIO\r");
  ASSERT_TRUE(Run(SearchCommand));
  EXPECT_EQ(CurrentRecord, 3);
  ASSERT_TRUE(Run(SearchAgainCommand));
  EXPECT_EQ(CurrentRecord, 6);
  EXPECT_EQ(FieldText(EditRecord.Name), "User 6");
  ASSERT_TRUE(Run(SearchAgainCommand));  // none further: no wrap to record 0
  EXPECT_EQ(CurrentRecord, 9);
  EXPECT_EQ(FieldText(EditRecord.Name), "User 9");
}

// The scan reads many records at once: matches on either side of where one
// read ends and the next begins are found in order, and the last record
// stays shown when nothing more matches.
TEST_F(SearchTest, SearchAgainAcrossManyRecords) {
  auto users = Users(200);
  for (int n : {0, 63, 64, 127, 128, 150, 199}) SetFieldText(users[size_t(n)].Comment, "has the Marker text");
  StartUsers(users);
  Script::Type("marker\r");
  ASSERT_TRUE(Run(SearchCommand));
  std::vector<int> found{CurrentRecord};
  // The first search has already found record 0, so six of these seven calls find the other
  // matches and the seventh finds nothing, which is why 199 stands twice in the expected list.
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(Run(SearchAgainCommand));
    found.push_back(CurrentRecord);
    EXPECT_EQ(+EditRecord.RecordNo, CurrentRecord);
    EXPECT_EQ(FieldText(EditRecord.Name), "User " + std::to_string(CurrentRecord));
  }
  EXPECT_EQ(found, (std::vector<int>{0, 63, 64, 127, 128, 150, 199, 199}));
  // With these two cleared the last match is record 128, so a scan going on from 129 has nothing
  // left to find.
  SetFieldText(users[199].Comment, "");
  SetFieldText(users[150].Comment, "");
  StartUsers(users);
  Script::Type("marker\r");
  ASSERT_TRUE(Run(SearchCommand));
  CurrentRecord = 129;
  ASSERT_TRUE(Run(SearchAgainCommand));
  EXPECT_EQ(CurrentRecord, 199);  // none further: the last record is shown
  EXPECT_EQ(FieldText(EditRecord.Name), "User 199");
  EXPECT_TRUE(LoadedValid);
  // The miss must leave the last record freshly read, with the loaded copy and the edited one
  // equal byte for byte.
  EXPECT_EQ(std::memcmp(&LoadedRecord, &EditRecord, sizeof EditRecord), 0);
}

TEST_F(SearchTest, SearchAgainOnTheLastRecordReadsNothing) {
  StartUsers(Users(10));
  Script::Type("zzz\r");
  ASSERT_TRUE(Run(SearchCommand));
  ASSERT_EQ(CurrentRecord, 9);
  // A name that is only in memory shows whether the record is read: a read would put "User 9"
  // back.
  SetFieldText(EditRecord.Name, "Edited in memory");
  ASSERT_TRUE(Run(SearchAgainCommand));
  EXPECT_EQ(CurrentRecord, 9);
  EXPECT_EQ(FieldText(EditRecord.Name), "Edited in memory");
}

// The altered name would be lost if the command read a record, and CurrentRecord would move from 4
// if it scanned.
TEST_F(SearchTest, SearchAgainBeforeAnySearchDoesNothing) {
  StartUsers(Users(10));
  ResetSystemState();
  CurrentRecord = 4;
  SetFieldText(EditRecord.Name, "Edited in memory");
  ASSERT_TRUE(Run(SearchAgainCommand));
  EXPECT_EQ(CurrentRecord, 4);
  EXPECT_EQ(FieldText(EditRecord.Name), "Edited in memory");
  EXPECT_FALSE(SearchActive);
}

// Typed numbers count from 1, so "2" goes to record 1 and "10" to record 9. The box opens with the
// current number, 5, and the first digit typed replaces it; otherwise "2" would not give record 1.
// 65545 is 9 more than 65536, so a number cut to 16 bits would pass as a valid 9.
TEST_F(SearchTest, JumpGoesToTheTypedRecordOrToRecordZero) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int expected;
  } cases[] = {
      {"unchanged", {'\r'}, 4},
      {"0", {'0', '\r'}, 0},
      {"1", {'1', '\r'}, 0},
      {"2", {'2', '\r'}, 1},
      {"empty", {KeyDelete, '\r'}, 0},
      {"NumUsers", {'1', '0', '\r'}, 9},
      {"above NumUsers", {'1', '1', '\r'}, 0},
      {"wraps to 9 in 16 bits", {'6', '5', '5', '4', '5', '\r'}, 0},
  };
  StartUsers(Users(10));
  for (const auto& c : cases) {
    // Each jump moves CurrentRecord, so it is set again to have every box open with 5.
    CurrentRecord = 4;
    for (uint16_t k : c.keys) Script::Key(k);
    ASSERT_TRUE(Run(JumpCommand)) << c.name;
    EXPECT_EQ(CurrentRecord, c.expected) << c.name;
  }
  EXPECT_NE(Row(10).find("Enter Record Number To Jump To"), std::string::npos);
}

// Record numbers are signed 16-bit: past 32767 is out of range even when the
// base counts more users.
TEST_F(SearchTest, JumpPast32767GoesToRecordZeroInALargerBase) {
  struct Case {
    const char* typed;
    int expected;
  } cases[] = {{"32767", 32766}, {"32768", 0}, {"40000", 0}, {"65535", 0}, {"99999", 0}};
  StartUsers(Users(10));
  // Only the count is raised; the file still has ten records. That puts 32768 and 40000 within the
  // count, so the 16-bit limit alone turns them away.
  NumUsers = 40000;  // the jump itself reads nothing
  for (const auto& c : cases) {
    CurrentRecord = 4;
    Script::Key(KeyDelete);
    Script::Type(std::string(c.typed) + "\r");
    ASSERT_TRUE(Run(JumpCommand)) << c.typed;
    EXPECT_EQ(CurrentRecord, c.expected) << c.typed;
  }
}

TEST_F(SearchTest, FirstAndLast) {
  StartUsers(Users(10));
  CurrentRecord = 5;
  FirstCommand();
  EXPECT_EQ(CurrentRecord, 0);
  LastCommand();
  EXPECT_EQ(CurrentRecord, 9);
}

// When the keys run out, Run returns false and the list's last page is still on the screen, with
// ListTop the record of its first row. Each call of List opens the list anew at record 0, so key
// strings don't add up from call to call.
class UserListTest : public SearchTest {
 protected:
  // Types the keys, runs the list until they are used up; true when the
  // list was left by Z or a letter.
  bool List(const std::string& keys) {
    Script::ClearOutput();
    Script::Type(keys);
    return Run(UserListCommand);
  }
  std::string Range() const { return At(1, 1, 20); }
  // Users start on row 5, so letter A is on row 5 and Q, the seventeenth, on row 21. Nine columns
  // take in the letter and the record number up to the first rule.
  std::string RowStart(int row) const { return At(1, row, 9); }
};

TEST_F(UserListTest, PageLayout) {
  auto users = Users(3);
  SetFieldText(users[1].Alias, "An alias longer than twenty-one characters");
  StartUsers(users);
  EXPECT_FALSE(List(""));
  EXPECT_EQ(Row(1), " 1 to 3 of 3" + std::string(22, ' ') + "Select User" + std::string(35, ' '));
  // The pieces add up to 79 columns, with the junctions at columns 10, 18 and 56. The other two
  // rules are made from this one by swapping characters, so all three must have their junctions in
  // the same columns.
  std::string top = std::string(9, '\xCD') + '\xD1' + std::string(7, '\xCD') + '\xD1' + std::string(37, '\xCD') +
                    '\xD1' + std::string(23, '\xCD');
  EXPECT_EQ(Row(2).substr(0, 79), top);
  EXPECT_EQ(Row(3).substr(0, 70), "   Rec # \xB3 Level \xB3" + std::string(16, ' ') + "Name" +
                                      std::string(17, ' ') + "\xB3         Alias");
  std::string sep = top;
  for (char& c : sep) c = c == '\xCD' ? '\xC4' : '\xC5';
  EXPECT_EQ(Row(4).substr(0, 79), sep);
  // Record 1 is the second row: number 2, level 11, and an alias cut to the 21 characters its
  // column holds.
  EXPECT_EQ(Row(6).substr(0, 78),
            "B> 2     \xB3 11    \xB3 User 1" + std::string(29, ' ') + " \xB3 An alias longer than ");
  EXPECT_EQ(ScreenAttr(1, 6), 0x0B);
  EXPECT_EQ(ScreenAttr(4, 6), 0x0F);
  std::string bottom = top;
  for (char& c : bottom) c = c == '\xCD' ? '\xC4' : '\xC1';
  EXPECT_EQ(Row(8).substr(0, 79), bottom);
  EXPECT_EQ(Row(9).substr(0, 75), "  Select [A..Q]  3 - Next Page  9 - Page Up  7 - First Page  1 - Last Page ");
  EXPECT_EQ(Row(10).substr(0, 11), "  Z - Abort");
}

TEST_F(UserListTest, FortyUsersPageByPage) {
  StartUsers(Users(40));
  EXPECT_FALSE(List(""));
  EXPECT_EQ(ListTop, 0u);
  EXPECT_EQ(Range(), " 1 to 17 of 40      ");
  EXPECT_EQ(RowStart(5), "A> 1     ");
  EXPECT_EQ(RowStart(21), "Q> 17    ");

  EXPECT_FALSE(List("3"));
  EXPECT_EQ(ListTop, 17u);
  EXPECT_EQ(Range(), " 18 to 34 of 40     ");
  EXPECT_EQ(RowStart(5), "A> 18    ");

  // Pages are 17 rows, so the third begins at record 34 and has only six users, A to F on rows 5
  // to 10; the bottom rule follows on row 11.
  EXPECT_FALSE(List("33"));
  EXPECT_EQ(ListTop, 34u);
  EXPECT_EQ(Range(), " 35 to 40 of 40     ");
  EXPECT_EQ(RowStart(10), "F> 40    ");
  EXPECT_EQ(Row(11)[0], '\xC4');  // the page ended early

  EXPECT_FALSE(List("3333"));  // a short page stays
  EXPECT_EQ(ListTop, 34u);

  // The last page is the last 17 users, 40 - 17 = 23, and not the short page that paging forward
  // ends on.
  EXPECT_FALSE(List("1"));
  EXPECT_EQ(ListTop, 23u);
  EXPECT_EQ(Range(), " 24 to 40 of 40     ");
  EXPECT_EQ(RowStart(5), "A> 24    ");
  EXPECT_EQ(RowStart(21), "Q> 40    ");

  // Forward to 17 and 34, then back one page to 17.
  EXPECT_FALSE(List("339"));
  EXPECT_EQ(ListTop, 17u);
  EXPECT_FALSE(List("33337"));
  EXPECT_EQ(ListTop, 0u);
}

// With fewer users than rows, 10 - 17 would be negative; both the last page and a page up stay at
// record 0.
TEST_F(UserListTest, TenUsers) {
  StartUsers(Users(10));
  EXPECT_FALSE(List("1"));
  EXPECT_EQ(ListTop, 0u);
  EXPECT_EQ(Range(), " 1 to 10 of 10      ");
  EXPECT_EQ(RowStart(14), "J> 10    ");
  EXPECT_FALSE(List("9"));
  EXPECT_EQ(ListTop, 0u);
  EXPECT_EQ(RowStart(5), "A> 1     ");
}

// The page at 17 holds users 18 to 34 and is full, so 3 still moves on. The heading then reads 35
// to 34, the first number being ListTop + 1 and the second the user count. The empty page counts
// as short, and a further 3 stays on it.
TEST_F(UserListTest, AFullLastPageIsFollowedByAnEmptyOne) {
  StartUsers(Users(34));
  EXPECT_FALSE(List("3"));
  EXPECT_EQ(RowStart(21), "Q> 34    ");
  EXPECT_FALSE(List("33"));
  EXPECT_EQ(ListTop, 34u);
  EXPECT_EQ(Range(), " 35 to 34 of 34     ");
  EXPECT_EQ(Row(5)[0], '\xC4');  // no rows
  EXPECT_FALSE(List("333"));
  EXPECT_EQ(ListTop, 34u);
}

// A letter picks ListTop plus its place in the alphabet from 0: c on the second page is 17 + 2 =
// 19, and Q on the third is 34 + 16 = 50.
TEST_F(UserListTest, LettersChooseAndZKeepsTheCurrentRecord) {
  StartUsers(Users(40));
  CurrentRecord = 5;
  EXPECT_TRUE(List("Z"));
  EXPECT_EQ(CurrentRecord, 5);
  EXPECT_TRUE(List("3c"));  // lower case counts as the capital
  EXPECT_EQ(CurrentRecord, 19);
  EXPECT_TRUE(List("33Q"));  // past the end of a short page
  EXPECT_EQ(CurrentRecord, 50);
  EXPECT_TRUE(List("xy5A"));  // other keys are ignored
  EXPECT_EQ(CurrentRecord, 0);
}

// The base is started with StartWith directly, as StartUsers would set CurrentRecord back to 0 and
// lose the start at record 5.
TEST_F(UserListTest, InTheEditorZShowsThePreviousRecordReadAgain) {
  HostSettings s;
  s.start = 5;
  StartWith(Users(40), s);
  Script::Type("uZ");
  // False is the expected result: Z leaves only the list, and the editor then waits for a key that
  // isn't there.
  EXPECT_FALSE(Run([] { RunEditor(); }));
  EXPECT_EQ(CurrentRecord, 5);
  EXPECT_EQ(FieldText(EditRecord.Name), "User 5");  // not the list's last row
  EXPECT_NE(ScreenDump().find("User 5"), std::string::npos);
}
