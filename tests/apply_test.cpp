// The apply and list passes of a global change and the change of one record.
#include <unistd.h>

#include <functional>

#include "editor/pages.h"
#include "global/global.h"
#include "harness.h"
#include "host/io/backend.h"

namespace {

// Runs global changes on a small user base with scripted keys, then compares the stored records
// byte by byte with expected copies. StartWithUsers builds patterned records, keeps them in users
// and stores them; the keys are queued before Run, and ExpectStored repeats the change on the kept
// originals. Two tables of cases cover the fields and their limits, and the later tests cover the
// printed rows, users on line, damaged bases and paging. EXPECT_ROW compares as many columns as
// its text has, so a trailing space in the text is checked but anything beyond it is not.
#define EXPECT_ROW(row, text) EXPECT_EQ(At(1, row, int(std::string(text).size())), std::string(text))

using Change = std::function<void(UserRecord&)>;

// A record whose every byte carries a pattern, so that a stray write shows.
UserRecord Patterned(int n) {
  UserRecord r;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&r);
  // Neighbouring bytes differ by 31 and neighbouring records by 7, modulo 256: record 0 starts 1,
  // 32, 63 and record 1 starts 8, 39, 70. The fill comes first because it would overwrite the real
  // values set below.
  for (size_t i = 0; i < sizeof r; ++i) bytes[i] = uint8_t(i * 31 + n * 7 + 1);
  r.RecordNo = n;
  SetFieldText(r.Name, "User " + std::to_string(n));
  r.UserFlags = 0xFFE00000u | UfAnsi;  // bits 21 to 31 are carried along
  r.ScreenLength = 24;
  return r;
}

// The offsets where two records differ, for failure messages.
std::string Differences(const UserRecord& a, const UserRecord& b) {
  // An empty result means the records agree in all their bytes, reserved ones included; the tests
  // compare with "" for that.
  std::string out;
  const uint8_t* x = reinterpret_cast<const uint8_t*>(&a);
  const uint8_t* y = reinterpret_cast<const uint8_t*>(&b);
  for (size_t i = 0; i < sizeof a; ++i)
    if (x[i] != y[i]) out += " 0x" + std::to_string(i);
  return out;
}

// The fixture keeps the originals in users, where the index is also the record's place in the
// file. A test that edits users after StartWithUsers has to store them again with StartWith, or
// adjust them to what it expects.
class ApplyTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // The criteria are global and would otherwise carry over from the test before.
    FilterCriteria = FilterCriteriaState{};
    FilterCriteria.SexMode = IgnoreChoice;
    FilterCriteria.LogLevelMode = IgnoreChoice;
  }
  // The setup runs on each record after the pattern is laid, so it needs to set only the fields
  // the case depends on.
  void StartWithUsers(int count, const Change& setup = nullptr) {
    users.clear();
    for (int n = 0; n < count; ++n) {
      users.push_back(Patterned(n));
      if (setup) setup(users.back());
    }
    StartWith(users);
  }
  // Every stored record equals the original with the change applied (or not).
  void ExpectStored(const Change& change, const std::vector<int>& changed) {
    for (int n = 0; n < int(users.size()); ++n) {
      UserRecord expected = users[n];
      // Records not listed in changed are compared with their untouched originals, so a write to a
      // skipped user fails the test too.
      if (std::find(changed.begin(), changed.end(), n) != changed.end()) change(expected);
      UserRecord stored = Stored(n);
      EXPECT_EQ(Differences(stored, expected), "") << "record " << n;
    }
  }
  void Online(const std::vector<std::string>& names) {
    testutil::WriteFile(Path("ONLINE.PRO"), testutil::OnlineFile(names));
  }
  // Rows count from 1, so 0 is free to mean that no row holds the text. The topmost match wins.
  int FindRow(const std::string& text) const {
    for (int row = 1; row <= ScreenRows; ++row)
      if (Row(row).find(text) != std::string::npos) return row;
    return 0;
  }

  std::vector<UserRecord> users;
};

// The field key and value keys typed at the field menu, the record set up
// before the run, and the change the pass must make.
struct ApplyCase {
  const char* name;
  // The first key picks the field and the rest answer its prompts; the test itself adds the keys
  // that run the pass and leave the menu.
  std::string keys;
  Change setup;
  Change change;
};

// clang-format off
const ApplyCase ApplyCases[] = {
    {"A level", "A500\r", nullptr, [](UserRecord& r) { r.Level = 500; }},
    {"B alias", "BNew Alias\r", nullptr, [](UserRecord& r) { SetFieldText(r.Alias, "New Alias"); }},
    {"C country", "CGermany\r", nullptr, [](UserRecord& r) { SetFieldText(r.Country, "Germany"); }},
    {"D state", "DBavaria\r", nullptr, [](UserRecord& r) { SetFieldText(r.State, "Bavaria"); }},
    {"E city", "EMunich\r", nullptr, [](UserRecord& r) { SetFieldText(r.City, "Munich"); }},
    {"F company", "FACME Corp\r", nullptr, [](UserRecord& r) { SetFieldText(r.Company, "ACME Corp"); }},
    {"G comment of 79", "G" + std::string(79, 'c') + "\r", nullptr,
     [](UserRecord& r) { SetFieldText(r.Comment, std::string(79, 'c')); }},
    {"H forward to", "HThe Sysop\r", nullptr, [](UserRecord& r) { SetFieldText(r.ForwardTo, "The Sysop"); }},
    {"I sex male", "I1", nullptr, [](UserRecord& r) { r.Sex = 1; }},
    {"J date format", "J2", nullptr, [](UserRecord& r) { r.DateFormat = 2; }},
    {"K protocol", "Kz\r", nullptr, [](UserRecord& r) { r.DefaultProtocol = 'Z'; }},
    {"L language", "Lgerman\r", nullptr, [](UserRecord& r) { SetFieldText(r.Language, "GERMAN"); }},
    {"M access flags on", "MA6\r", [](UserRecord& r) { r.AccessFlags = 0x00000F00; },
     [](UserRecord& r) { r.AccessFlags = 0x80000F01; }},
    {"N access flags off A and B", "NAB\r", [](UserRecord& r) { r.AccessFlags = 0xFFFFFFFF; },
     [](UserRecord& r) { r.AccessFlags = 0x3FFFFFFF; }},
    {"O deleted to yes", "O0\r1", [](UserRecord& r) { r.LogLevel = 2; }, [](UserRecord& r) { r.UserFlags |= UfDeleted; }},
    {"P log level", "P7\r", nullptr, [](UserRecord& r) { r.LogLevel = 7; }},
    {"S add a day", "S11\r", [](UserRecord& r) { r.ExpDate = {28, 2, 96}; },
     [](UserRecord& r) { r.ExpDate = {29, 2, 96}; }},
    {"S set a date", "S2123199\r", nullptr, [](UserRecord& r) { r.ExpDate = {31, 12, 99}; }},
    {"T exp level", "T300\r", nullptr, [](UserRecord& r) { r.ExpLevel = 300; }},
    {"U exp flags on enable", "U1C\r", [](UserRecord& r) { r.ExpFlagsOn = FlagBit(1); },
     [](UserRecord& r) { r.ExpFlagsOn = FlagBit(1) | FlagBit(3); }},
    {"V exp flags off disable", "V2C\r", [](UserRecord& r) { r.ExpFlagsOff = 0xFFFFFFFF; },
     [](UserRecord& r) { r.ExpFlagsOff = ~FlagBit(3); }},
    {"W netmail add 100 to 70000", "W1100\r", [](UserRecord& r) { r.NetmailCredit = 70000; },
     [](UserRecord& r) { r.NetmailCredit = 70100; }},
    {"1 time balance add stops at 32767", "1130000\r", [](UserRecord& r) { r.TbTimeBalance = 10000; },
     [](UserRecord& r) { r.TbTimeBalance = 32767; }},
    {"2 kbyte balance set 40000 gives 32767", "2240000\r", nullptr, [](UserRecord& r) { r.TbKbBalance = 32767; }},
    {"3 time loaned reduce stops at 0", "3130\r", [](UserRecord& r) { r.TbTimeLoaned = 10; },
     [](UserRecord& r) { r.TbTimeLoaned = 0; }},
    {"4 kbyte loaned set", "42123\r", nullptr, [](UserRecord& r) { r.TbKbLoaned = 123; }},
    {"5 check mail", "52", nullptr, [](UserRecord& r) { r.CheckMail = 2; }},
    {"6 check files", "61", nullptr, [](UserRecord& r) { r.CheckNewFiles = 1; }},
};
// clang-format on

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

class ApplyCaseTest : public ApplyTest, public ::testing::WithParamInterface<ApplyCase> {};

// In the case "1130000" the keys are field 1, choice 1 to add, then 30000: 10000 + 30000 would be
// 40000, so the balance stops at 32767. In "MA6" flag A is the top bit and 6 the lowest, which
// turns 0x00000F00 into 0x80000F01.
TEST_P(ApplyCaseTest, StoresExactlyTheChange) {
  const ApplyCase& c = GetParam();
  StartWithUsers(3, c.setup);
  // Z runs the pass, Enter answers its closing prompt and Q leaves the menu.
  Script::Type(c.keys + "Z\rQ");
  ASSERT_TRUE(Run(RunGlobalChanges)) << ScreenDump();
  // A key left over would mean that the prompts did not take the input the case was written for.
  EXPECT_TRUE(Script::Idle());
  ExpectStored(c.change, {0, 1, 2});
  EXPECT_NE(Script::Output().find("users modified!"), std::string::npos);
}

// GoogleTest takes only letters, digits and underscores in these names, so "A level" becomes
// "A_level". Two cases that differ only in punctuation would get the same name, which it rejects.
INSTANTIATE_TEST_SUITE_P(Fields, ApplyCaseTest, ::testing::ValuesIn(ApplyCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Limits of the additions and reductions, on one record.
struct LimitCase {
  const char* name;
  char key;
  ChangeModes mode;
  // The step has 16 bits, so 65535 is the largest. Added to a balance of -32768 it gives exactly
  // 32767, the field's upper limit; added to 0xFFFFFF00 it would pass 32 bits, so the credit stops
  // at 0xFFFFFFFF.
  uint16_t number;
  Change setup;
  Change change;
};

// clang-format off
const LimitCase LimitCases[] = {
    {"netmail stops at 32 bits", 'W', ChangeModes::First, 65535,
     [](UserRecord& r) { r.NetmailCredit = 0xFFFFFF00u; }, [](UserRecord& r) { r.NetmailCredit = 0xFFFFFFFFu; }},
    {"netmail set clears the upper half", 'W', ChangeModes::Second, 7,
     [](UserRecord& r) { r.NetmailCredit = 0x12345678u; }, [](UserRecord& r) { r.NetmailCredit = 7; }},
    {"negative balance grows", '1', ChangeModes::First, 50, [](UserRecord& r) { r.TbTimeBalance = -100; },
     [](UserRecord& r) { r.TbTimeBalance = -50; }},
    {"kbyte balance add stops at 32767", '2', ChangeModes::First, 65535,
     [](UserRecord& r) { r.TbKbBalance = -32768; }, [](UserRecord& r) { r.TbKbBalance = 32767; }},
    {"kbyte loaned reduce", '4', ChangeModes::First, 5, [](UserRecord& r) { r.TbKbLoaned = 65535; },
     [](UserRecord& r) { r.TbKbLoaned = 65530; }},
    {"adding 0 days changes nothing", 'S', ChangeModes::First, 0, [](UserRecord& r) { r.ExpDate = {40, 13, 255}; },
     [](UserRecord&) {}},
    {"set exp date whole", 'S', ChangeModes::Second, 0, nullptr, [](UserRecord& r) { r.ExpDate = {0, 0, 0}; }},
    {"user flag 20 cleared", 'O', ChangeModes::Second, 20, [](UserRecord& r) { r.UserFlags |= UfNoRip; },
     [](UserRecord& r) { r.UserFlags &= ~UfNoRip; }},
};
// clang-format on

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LimitTest : public ApplyTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, StopsAtTheFieldsLimits) {
  const LimitCase& c = GetParam();
  StartWithUsers(1, c.setup);
  // Starts from the defaults so that no choice from an earlier test reaches the three members set
  // below.
  GlobalChange = GlobalChangeState{};
  GlobalChange.FieldKey = c.key;
  GlobalChange.ChangeMode = c.mode;
  GlobalChange.NewNumber = c.number;
  EditRecord = users[0];
  // The change is made in EditRecord and nothing is read back from the file here. True is expected
  // even when 0 days are added, which must leave the impossible date 40/13/255 as it is.
  EXPECT_TRUE(ApplyGlobalChange());
  UserRecord expected = users[0];
  c.change(expected);
  EXPECT_EQ(Differences(EditRecord, expected), "");
}

INSTANTIATE_TEST_SUITE_P(Limits, LimitTest, ::testing::ValuesIn(LimitCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// The bars stand in columns 36 and 68 (35 characters, a bar, 31 characters, a bar), and the
// separator below puts its joints in the same columns.
const std::string Header = " Name" + std::string(30, ' ') + "\xB3 Alias" + std::string(25, ' ') + "\xB3 Level";
const std::string Separator =
    std::string(35, '\xC4') + "\xC1" + std::string(31, '\xC4') + "\xC1" + std::string(7, '\xC4');

TEST_F(ApplyTest, MatchingNobodyPrintsTheFrameAndZero) {
  StartWithUsers(3);
  // The two bytes of a patterned level differ by 31, so a low byte of 1 comes with a high byte of
  // 32 and no record has level 1.
  FilterCriteria.LevelMode = LevelModes::Equal;
  FilterCriteria.LevelLow = 1;
  FilterCriteria.LevelHigh = 0;
  GlobalChange.FieldKey = 'A';
  GlobalChange.NewNumber = 1;
  std::string before = UserBaseBytes();
  Script::Type("\r");
  ASSERT_TRUE(Run(ApplyToMatchingUsers));
  EXPECT_ROW(2, Header + " ");
  EXPECT_ROW(3, Separator + " ");
  EXPECT_ROW(4, "0 users modified! ");
  EXPECT_EQ(Row(5), std::string(80, ' '));
  EXPECT_ROW(6, "Finished!  Press [Enter] To Continue... ");
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), before));

  // Both passes print from row 2, so without the reset rows left by the first could satisfy the
  // checks of the second.
  ScreenReset();
  Script::Type("\r");
  ASSERT_TRUE(Run(ListAffectedUsers));
  EXPECT_ROW(2, Header + " ");
  EXPECT_ROW(3, Separator + " ");
  EXPECT_ROW(4, "0 users would be affected! ");
  EXPECT_ROW(6, "Press [Enter] To Continue... ");
}

TEST_F(ApplyTest, LevelChangeListsTheNewLevel) {
  StartWithUsers(3, [](UserRecord& r) {
    SetFieldText(r.Alias, std::string(33, 'a'));
    // Levels 0, 10 and 20: the filter of at least 10 leaves out record 0.
    r.Level = uint16_t(r.RecordNo * 10);
  });
  FilterCriteria.LevelMode = LevelModes::AtLeast;
  FilterCriteria.LevelLow = 10;
  GlobalChange.FieldKey = 'A';
  GlobalChange.NewNumber = 500;
  Script::Type("\r");
  ASSERT_TRUE(Run(ApplyToMatchingUsers));
  // The alias of 33 letters is cut to the 30 its column holds, and the level shown is the new 500
  // instead of the old 10.
  std::string line = "User 1" + std::string(29, ' ') + "\xB3 " + std::string(30, 'a') + "\xB3 500   ";
  EXPECT_ROW(4, line);
  EXPECT_ROW(5, "User 2");
  EXPECT_ROW(6, "2 users modified! ");
  EXPECT_EQ(ScreenAttr(1, 4), 0x0F);
  ExpectStored([](UserRecord& r) { r.Level = 500; }, {1, 2});
}

TEST_F(ApplyTest, UsersOnLineAreSkippedAndReported) {
  StartWithUsers(3);
  UserRecord caller = CurrentUser;
  GlobalChange.FieldKey = 'P';
  GlobalChange.NewNumber = 3;
  Online({"User 0", "User 1", "User 2"});
  std::string before = UserBaseBytes();
  Script::Type("\r");
  ASSERT_TRUE(Run(ApplyToMatchingUsers));
  EXPECT_ROW(4, "User 0 is currently online.  Unable to modify. ");
  EXPECT_ROW(6, "User 2 is currently online.  Unable to modify. ");
  EXPECT_ROW(7, "0 users modified! ");
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), before));

  // The caller's own record has no exception; the others go on.
  Online({"Somebody", "USER 0"});
  ScreenReset();
  Script::Type("\r");
  ASSERT_TRUE(Run(ApplyToMatchingUsers));
  EXPECT_ROW(4, "User 0 is currently online.");
  EXPECT_ROW(5, "User 1 ");
  EXPECT_ROW(7, "2 users modified! ");
  ExpectStored([](UserRecord& r) { r.LogLevel = 3; }, {1, 2});
  // Record 0 was skipped, so the caller's copy in memory must not change and the host must not be
  // told of a change.
  EXPECT_EQ(Differences(CurrentUser, caller), "");
  EXPECT_EQ(HostUserChangedCount, 0);
}

TEST_F(ApplyTest, UnreadableRecordsAreSkipped) {
  StartWithUsers(3);
  // Cuts 10 bytes off the third record, so that it can no longer be read whole.
  ASSERT_EQ(truncate(Path("USERBASE.DAT").c_str(), off_t(3 * UserRecordSize - 10)), 0);
  GlobalChange.FieldKey = 'T';
  GlobalChange.NewNumber = 9;
  Script::Type("\r");
  ASSERT_TRUE(Run(ApplyToMatchingUsers));
  EXPECT_NE(FindRow("2 users modified!"), 0);
  // The pass must neither complete the cut record nor lengthen the file.
  EXPECT_EQ(UserBaseBytes().size(), 3 * UserRecordSize - 10);
  // ExpectStored reads back as many records as users holds, so the unreadable one is taken out
  // first.
  users.pop_back();
  ExpectStored([](UserRecord& r) { r.ExpLevel = 9; }, {0, 1});
}

// A user base from another program may carry a stale number in a record:
// the pass stores each record back where it read it, never over another
// user and never as a new one.
TEST_F(ApplyTest, RecordsAreStoredWhereTheyWereRead) {
  StartWithUsers(4);
  users[1].RecordNo = 3;  // another user's number
  users[2].RecordNo = 4;  // the number a new record would get
  StartWith(users);
  GlobalChange.FieldKey = 'T';
  GlobalChange.NewNumber = 9;
  Script::Type("\r");
  ASSERT_TRUE(Run(ApplyToMatchingUsers));
  EXPECT_NE(FindRow("4 users modified!"), 0);
  // A record stored under its stale number 4 would have become a fifth one.
  ASSERT_EQ(UserBaseBytes().size(), 4 * UserRecordSize);
  // The stored records carry the number of their place, so the expected copies get 1 and 2 in
  // place of 3 and 4.
  users[1].RecordNo = 1;
  users[2].RecordNo = 2;
  ExpectStored([](UserRecord& r) { r.ExpLevel = 9; }, {0, 1, 2, 3});
}

TEST_F(ApplyTest, SexMaleShowsOnTheRecordPage) {
  StartWithUsers(2, [](UserRecord& r) { r.Sex = 2; });
  Script::Type("I1Z\rQ");
  ASSERT_TRUE(Run(RunGlobalChanges));
  // The page is drawn from EditRecord, so the stored record is put there first.
  EditRecord = Stored(1);
  EXPECT_EQ(EditRecord.Sex, 1);
  CurrentPage = 1;
  ASSERT_TRUE(Run(DrawRecordPage));
  EXPECT_NE(FindRow("Sex........ Male "), 0) << ScreenDump();
}

TEST_F(ApplyTest, SecondApplyAddsAgain) {
  StartWithUsers(2, [](UserRecord& r) { r.NetmailCredit = 70000; });
  // The field and amount are typed once and Z twice, each with an Enter for its closing prompt.
  // The second pass starts from the stored 70100 and gives 70200.
  Script::Type("W1100\rZ\rZ\rQ");
  ASSERT_TRUE(Run(RunGlobalChanges));
  ExpectStored([](UserRecord& r) { r.NetmailCredit = 70200; }, {0, 1});
}

// The list names the users that the apply pass then changes, together with
// the user on line whom it reports and skips.
TEST_F(ApplyTest, ListNamesWhatApplyChangesOrReports) {
  StartWithUsers(6, [](UserRecord& r) { r.Level = uint16_t(r.RecordNo % 2 ? 20 : 5); });
  // The empty first entry must not end the search of the list before User 3 is reached.
  Online({"", "User 3"});
  FilterCriteria.LevelMode = LevelModes::AtLeast;
  FilterCriteria.LevelLow = 10;
  GlobalChange.FieldKey = 'T';
  GlobalChange.NewNumber = 77;
  auto names = [this] {
    std::vector<std::string> found;
    // The count line begins with a digit and ends the loop. An on-line report also begins with the
    // user's name, so it is collected like a listed row.
    for (int row = 4; row <= ScreenRows && Row(row).rfind("User ", 0) == 0; ++row)
      found.push_back(Row(row).substr(0, 6));
    return found;
  };
  Script::Type("\r");
  ASSERT_TRUE(Run(ListAffectedUsers));
  EXPECT_EQ(names(), (std::vector<std::string>{"User 1", "User 3", "User 5"}));
  EXPECT_ROW(7, "3 users would be affected! ");
  ScreenReset();
  Script::Type("\r");
  ASSERT_TRUE(Run(ApplyToMatchingUsers));
  EXPECT_EQ(names(), (std::vector<std::string>{"User 1", "User 3", "User 5"}));
  EXPECT_ROW(5, "User 3 is currently online.  Unable to modify. ");
  EXPECT_ROW(7, "2 users modified! ");
  ExpectStored([](UserRecord& r) { r.ExpLevel = 77; }, {1, 5});
}

// Days added to no expiration date leave it empty: both passes list such a
// user as the same and count only the others.
TEST_F(ApplyTest, DaysAddedToNoExpirationDateLeaveItEmpty) {
  StartWithUsers(3, [](UserRecord& r) {
    r.ExpDate = r.RecordNo == 1 ? RecordDate{0, 0, 0} : RecordDate{28, 2, 96};
  });
  GlobalChange.FieldKey = 'S';
  GlobalChange.ChangeMode = ChangeModes::First;
  GlobalChange.NewNumber = 1;
  // The list goes first and must leave the dates alone; the single apply then moves 28 February
  // 1996 to the 29th, as 1996 is a leap year.
  for (auto pass : {ListAffectedUsers, ApplyToMatchingUsers}) {
    ScreenReset();
    Script::Type("\r");
    ASSERT_TRUE(Run(pass));
    EXPECT_EQ(Row(5).substr(0, 6), "User 1");
    // The cut begins four characters before the last letter and runs to the end of the row, so
    // "same" must also end in the last column.
    EXPECT_EQ(Row(5).substr(Row(5).find_last_not_of(' ') - 4), " same") << ScreenDump();
    EXPECT_EQ(Row(4).find("same"), std::string::npos) << ScreenDump();
    EXPECT_EQ(Row(7).substr(0, 2), "2 ") << ScreenDump();
  }
  ExpectStored([](UserRecord& r) { r.ExpDate = {29, 2, 96}; }, {0, 2});
}

TEST_F(ApplyTest, ListStopsWhenNoMoreIsWanted) {
  StartWithUsers(10, [](UserRecord& r) { r.ScreenLength = 8; });  // the caller pages at 7 lines
  Online({"User 1"});                                             // listed all the same
  std::string before = UserBaseBytes();
  // The n answers the paging question after rows 2 to 8 (header, separator and five users), and
  // Enter the closing prompt.
  Script::Type("n\r");
  ASSERT_TRUE(Run(ListAffectedUsers));
  EXPECT_TRUE(Script::Idle());
  EXPECT_ROW(5, "User 1 ");
  EXPECT_ROW(8, "User 4 ");
  // The count covers the users listed before the stop, not the ten that match.
  EXPECT_NE(FindRow("5 users would be affected!"), 0) << ScreenDump();
  EXPECT_EQ(FindRow("User 5"), 0);
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), before));
}

// The list reads many records at once; it counts every match of a base
// larger than one read and leaves the last record read in EditRecord.
TEST_F(ApplyTest, ListCountsEveryMatchOfALargeBase) {
  // Every third record from 0 to 297 gets level 10, which makes 100 matches.
  StartWithUsers(300, [](UserRecord& r) { r.Level = uint16_t(r.RecordNo % 3 == 0 ? 10 : 20); });
  FilterCriteria.LevelMode = LevelModes::Equal;
  FilterCriteria.LevelLow = 10;
  Script::Type(std::string(20, 'y') + "\r");  // a page of the terminal's rows at a time
  ASSERT_TRUE(Run(ListAffectedUsers));
  EXPECT_NE(FindRow("100 users would be affected!"), 0) << ScreenDump();
  EXPECT_EQ(FindRow("User 297 "), FindRow("100 users would be affected!") - 1);
  // Record 299 does not match (299 % 3 is 2), so this tells the last record read from the last one
  // listed, 297.
  EXPECT_EQ(FieldText(EditRecord.Name), "User 299");
  EXPECT_EQ(+EditRecord.RecordNo, 299);
}

TEST_F(ApplyTest, ListPausesByTheRowsTheTerminalHas) {
  // The caller's record says 25 lines, the terminal has 24: its first page
  // must still show the header (a 24-row terminal shows rows 2-25 of a
  // screen that scrolled).
  StartWithUsers(40, [](UserRecord& r) { r.ScreenLength = 25; });
  TerminalRows = 24;
  std::string atPause;
  Script::OnWait = [&] {
    // Keeps the screen of the first wait only, since the closing prompt waits again after the
    // paging question.
    if (atPause.empty()) atPause = ScreenDump();
  };
  Script::Type("n\r");
  ASSERT_TRUE(Run(ListAffectedUsers));
  EXPECT_NE(atPause.find("\n 2| Name "), std::string::npos) << atPause;
  // Header, separator and users 0 to 20 fill rows 2 to 24; with the question on row 25 that makes
  // the 24 rows the terminal shows.
  EXPECT_NE(atPause.find("\n24|User 20 "), std::string::npos) << atPause;
  EXPECT_NE(atPause.find("\n25|More (Y/n)?\n"), std::string::npos) << atPause;
}

}  // namespace
