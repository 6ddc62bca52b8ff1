// The filter criteria of a global change: the test of one record and the screens.
#include <functional>

#include "global/global.h"
#include "harness.h"
#include "input/keys.h"

namespace {

// Compares only as many cells from column 1 as the text has, so the rest of the row goes
// unchecked. A blank at the end of an expected text therefore counts: it proves that nothing
// stands right after the words.
#define EXPECT_ROW(row, text) EXPECT_EQ(At(1, row, int(std::string(text).size())), std::string(text))

// Everything at Ignore, as at the start of the stage.
void IgnoreAll() {
  FilterCriteria = FilterCriteriaState{};
  // Sex and log level hold the number of the choice itself, such as SexMode 1 or LogLevelMode 3 in
  // the cases below, so ignoring them needs a value of its own.
  FilterCriteria.SexMode = IgnoreChoice;
  FilterCriteria.LogLevelMode = IgnoreChoice;
}

// Dates are written day, month, year, with the year counted from 1900: {31, 12, 95} is shown as
// 12/31/95 and {2, 1, 100} is January 2, 2000.
UserRecord User(int n, uint16_t level, const char* country = "", RecordDate exp = {0, 0, 0}) {
  UserRecord r = testutil::MakeUser(n, "User " + std::to_string(n));
  r.Level = level;
  SetFieldText(r.Country, country);
  r.ExpDate = exp;
  return r;
}

// Five users: levels 5, 10, 10, 20, 0 (record 4 is the one without an expiry).
std::vector<UserRecord> Users() {
  // The near misses are deliberate: "USA East" must fail a search for "USA" while "usa" passes.
  // Year 100 has to sort after 95, which a comparison of two-digit years would get wrong.
  return {User(0, 5, "USA", {24, 12, 95}), User(1, 10, "USA East", {31, 12, 95}), User(2, 10, "usa", {1, 1, 96}),
          User(3, 20, "Canada", {2, 1, 100}), User(4, 0, "", {0, 0, 0})};
}

// Base of both the record tests and the screen tests. It starts every test with all criteria at
// Ignore, so a test sets just the ones it is about.
class FilterTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    IgnoreAll();
    // The stage carries this date over from one run to the next, so a test must start from the
    // empty date and not from one left by an earlier test.
    FilterCriteria.ExpDateRef = {0, 0, 0};
  }
  // Collects the matching record numbers, from 0 upwards, in ascending order. Each call of
  // UserMatchesFilter reads its record into EditRecord, so the contents of EditRecord are replaced
  // along the way.
  std::vector<int> Matching() {
    std::vector<int> found;
    for (int n = 0; n < NumUsers; ++n)
      if (UserMatchesFilter(uint16_t(n))) found.push_back(n);
    return found;
  }
};

// One row of the table: set changes criteria that all stand at Ignore, and matches lists every
// record expected to pass. Records left out must fail, so an empty list means that nobody matches.
struct MatchCase {
  // Also becomes the test's name once its punctuation is replaced, so two rows must still differ
  // after that.
  const char* name;
  std::function<void(FilterCriteriaState&)> set;
  std::vector<int> matches;
};

// clang-format off
const MatchCase MatchCases[] = {
    {"all ignore", [](FilterCriteriaState&) {}, {0, 1, 2, 3, 4}},
    {"at most 10", [](auto& f) { f.LevelMode = LevelModes::AtMost, f.LevelLow = 10; }, {0, 1, 2, 4}},
    {"at least 10", [](auto& f) { f.LevelMode = LevelModes::AtLeast, f.LevelLow = 10; }, {1, 2, 3}},
    {"equal 5", [](auto& f) { f.LevelMode = LevelModes::Equal, f.LevelLow = 5; }, {0}},
    {"between 10 and 10", [](auto& f) { f.LevelMode = LevelModes::Between, f.LevelLow = f.LevelHigh = 10; }, {1, 2}},
    {"between min above max",
     [](auto& f) { f.LevelMode = LevelModes::Between, f.LevelLow = 20, f.LevelHigh = 5; },
     {}},
    {"country whole text, letters in any case", [](auto& f) { SetFieldText(f.CountryText, "USA"); }, {0, 2}},
    {"access flag in both sets", [](auto& f) { f.AccessOn = f.AccessOff = FlagBit(1); }, {}},
    {"access flag on", [](auto& f) { f.AccessOn = FlagBit(1) | FlagBit(32); }, {3}},
    {"access flag off", [](auto& f) { f.AccessOff = FlagBit(1); }, {0, 1, 2, 4}},
    {"user flag on and off", [](auto& f) { f.UserOn = UfAnsi, f.UserOff = UfDeleted; }, {0, 2, 3, 4}},
    {"sex male", [](auto& f) { f.SexMode = 1; }, {2}},
    {"log level 3", [](auto& f) { f.LogLevelMode = 3; }, {4}},
    {"language", [](auto& f) { SetFieldText(f.LanguageText, "DEUTSCH"); }, {3}},
    {"on or before 12/31/95 takes the empty date",
     [](auto& f) { f.ExpDateMode = ExpDateModes::OnOrBefore, f.ExpDateRef = {31, 12, 95}; },
     {0, 1, 4}},
    {"on or after 00/00/00 takes everyone",
     [](auto& f) { f.ExpDateMode = ExpDateModes::OnOrAfter, f.ExpDateRef = {0, 0, 0}; },
     {0, 1, 2, 3, 4}},
    {"on or after 01/01/96 counts years from 2000",
     [](auto& f) { f.ExpDateMode = ExpDateModes::OnOrAfter, f.ExpDateRef = {1, 1, 96}; },
     {2, 3}},
    {"equal to 00/00/00", [](auto& f) { f.ExpDateMode = ExpDateModes::EqualTo, f.ExpDateRef = {0, 0, 0}; }, {4}},
    {"criteria together",
     [](auto& f) { f.LevelMode = LevelModes::AtLeast, f.LevelLow = 10, SetFieldText(f.CountryText, "usa"); },
     {2}},
};
// clang-format on

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class MatchTest : public FilterTest, public ::testing::WithParamInterface<MatchCase> {};

// Gives single records the values the table looks for, then compares the whole list of matches.
// Changing a record here or in Users() can change the expected result of several rows.
TEST_P(MatchTest, MatchesExactly) {
  std::vector<UserRecord> users = Users();
  // Added with |= to keep the flags MakeUser set: the row "user flag on and off" needs UfAnsi on
  // in the other four records and drops this one for UfDeleted alone.
  users[1].UserFlags |= UfDeleted;
  users[2].Sex = 1;
  SetFieldText(users[3].Language, "DEUTSCH");
  // Two flags, because the row "access flag on" asks for both at once, and a record must have all
  // the flags of AccessOn to pass.
  users[3].AccessFlags = FlagBit(1) | FlagBit(32);
  users[4].LogLevel = 3;
  StartWith(users);
  GetParam().set(FilterCriteria);
  EXPECT_EQ(Matching(), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Criteria, MatchTest, ::testing::ValuesIn(MatchCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST_F(FilterTest, ReadsTheRecordIntoEditRecordAndSkipsUnreadable) {
  StartWith(Users());
  SetFieldText(FilterCriteria.CountryText, "Canada");
  EXPECT_FALSE(UserMatchesFilter(2));
  EXPECT_EQ(FieldText(EditRecord.Name), "User 2");  // read although it does not match
  EXPECT_TRUE(UserMatchesFilter(3));
  EXPECT_EQ(EditRecord.RecordNo, 3);
  // Five users have the numbers 0 to 4, so 5 is the first that cannot be read; it counts as no
  // match.
  EXPECT_FALSE(UserMatchesFilter(5));  // past the end
}

// A line of the user flag settings screen, with the state and a blank after it.
std::string FlagRow(int n, const std::string& label, const std::string& state) {
  // One-digit numbers get two blanks and two-digit numbers one, so labels start in column 5 either
  // way. The state starts in column 27; number and label together must not exceed 26 characters,
  // or the subtraction below wraps around.
  std::string row = std::to_string(n) + (n < 10 ? ")  " : ") ") + label;
  return row + std::string(26 - row.size(), ' ') + state + " ";
}

// Drives the whole stage with scripted keys and then looks at the screen and at FilterCriteria.
// Run gives false when the stage still waits for a key as the script ends, which the tests use to
// inspect a prompt halfway.
class FilterScreenTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    StartWith(Users());
  }
  // Runs the stage with the keys; true when it left on Q with every key used.
  bool RunKeys(const std::string& keys) {
    Script::Type(keys);
    bool returned = Run(EditFilterCriteria);
    // Both halves are needed: a stage that left too early would return true with keys still
    // unused.
    return returned && Script::Idle();
  }
  // The present setting fills columns 44 to 80, which is 37 cells.
  std::string Setting(int row) const { return At(44, row, 37); }
};

TEST_F(FilterScreenTest, CriteriaScreenLayout) {
  ASSERT_TRUE(RunKeys("Q"));
  EXPECT_EQ(Row(1), std::string(32, ' ') + "Filter Criteria" + std::string(33, ' '));
  EXPECT_ROW(2, std::string(79, '\xC4') + " ");
  EXPECT_ROW(3, "Field                                  Present Setting ");
  EXPECT_ROW(4, std::string(5, '\xC4') + std::string(34, ' ') + std::string(15, '\xC4') + " ");
  const char* labels[] = {"Level",    "Country",      "State",      "City",      "Sex",
                          "Language", "Access Flags", "User Flags", "Log Level", "Expiration Date"};
  for (int i = 0; i < 10; ++i) {
    std::string label = std::string(1, char('A' + i)) + ")  " + labels[i];
    // Padding to 43 columns also checks that the gap up to the setting in column 44 is blank.
    EXPECT_ROW(5 + i, label + std::string(43 - label.size(), ' '));
  }
  EXPECT_EQ(Setting(5), "Ignore" + std::string(31, ' '));
  // Access flags and user flags have screens of their own, so their rows show dots in place of a
  // value.
  EXPECT_EQ(Setting(11).substr(0, 4), "... ");
  EXPECT_EQ(Setting(12).substr(0, 4), "... ");
  EXPECT_EQ(Setting(14).substr(0, 7), "Ignore ");
  EXPECT_ROW(15, "[Q] Abort          [?] Help          [Z] Apply          [L] List Users Affected ");
  EXPECT_ROW(16, "Select: ");
  EXPECT_EQ(ScreenAttr(1, 5), 0x0C);
  EXPECT_EQ(ScreenAttr(5, 5), 0x0F);
  EXPECT_EQ(ScreenAttr(44, 5), 0x0E);
}

TEST_F(FilterScreenTest, LevelSettingsShowThePresentValue) {
  // A opens the level settings, 1 picks "at most", and Enter alone accepts the offered value 0.
  ASSERT_TRUE(RunKeys("A1\rQ"));
  EXPECT_EQ(FilterCriteria.LevelMode, LevelModes::AtMost);
  EXPECT_EQ(FilterCriteria.LevelLow, 0);
  EXPECT_EQ(Setting(5).substr(0, 24), "Less than or equal to 0 ");
  Script::Type("A4");
  EXPECT_FALSE(Run(EditFilterCriteria));  // the line editor waits
  EXPECT_ROW(1, "Filter User Level Settings ");
  EXPECT_ROW(7, "4)  Between x and x (Inclusive) ");
  EXPECT_ROW(9, "Select> ");
  EXPECT_ROW(10, "Enter minimum level value \"x\" ");
  EXPECT_EQ(At(1, 11, 1), "0");  // the present value is offered
  Script::ClearOutput();
  ASSERT_TRUE(RunKeys("A410\r12\rQ"));
  EXPECT_EQ(Setting(5).substr(0, 30), "Between 10 and 12 (inclusive) ");
  // A, then 2 for "at least", then 99999, which is held to 65535, the largest value of a 16-bit
  // level.
  ASSERT_TRUE(RunKeys("A299999\rQ"));
  EXPECT_EQ(FilterCriteria.LevelLow, 65535);
  EXPECT_EQ(Setting(5).substr(0, 30), "Greater than or equal to 65535");
}

TEST_F(FilterScreenTest, ClearingTheCountryShowsIgnore) {
  Script::Type("BUSA\r");
  Script::Type("B");
  // One Delete for each letter of USA, which the editor offers again. An empty text turns the
  // criterion back to Ignore.
  for (int i = 0; i < 3; ++i) Script::Key(KeyDelete);
  Script::Type("\r");
  Script::Type("Q");
  ASSERT_TRUE(RunKeys(""));
  // Searches the output, not the screen, because the prompt has been replaced by the time the
  // stage ends.
  EXPECT_NE(Script::Output().find("Enter Country name to look for:"), std::string::npos);
  EXPECT_EQ(FilterCriteria.CountryText[0], 0);
  EXPECT_EQ(Setting(6).substr(0, 7), "Ignore ");
  // The city keeps its letters as typed, while the language is turned into capitals.
  ASSERT_TRUE(RunKeys("Dparis\rFde\rQ"));
  EXPECT_EQ(Setting(8).substr(0, 6), "paris ");
  EXPECT_EQ(Setting(10).substr(0, 3), "DE ");
}

TEST_F(FilterScreenTest, ChoiceSettings) {
  ASSERT_TRUE(RunKeys("E2I2Q"));
  EXPECT_EQ(Setting(9).substr(0, 7), "Female ");
  EXPECT_EQ(Setting(13).substr(0, 11), "Suspicious ");
  // Each setting is first given a value, so that 3 for sex and 4 for log level have something to
  // reset.
  ASSERT_TRUE(RunKeys("E2E3I2I4Q"));
  EXPECT_EQ(FilterCriteria.SexMode, IgnoreChoice);
  EXPECT_EQ(FilterCriteria.LogLevelMode, IgnoreChoice);
}

TEST_F(FilterScreenTest, AccessFlagPanels) {
  // G1 edits the flags that must be on, G2 those that must be off, and G0 goes back. B is put in
  // both sets and stays in both; such criteria match nobody.
  ASSERT_TRUE(RunKeys("G1AB\rG2B6\rG0Q"));
  EXPECT_EQ(FilterCriteria.AccessOn, FlagBit(1) | FlagBit(2));
  EXPECT_EQ(FilterCriteria.AccessOff, FlagBit(2) | FlagBit(32));
}

TEST_F(FilterScreenTest, UserFlagChoices) {
  // Flag 5 goes from Yes to No, so its bit must move from UserOn to UserOff. Flag 7 goes from Yes
  // to Ignore and must leave both. An empty number ends the list.
  ASSERT_TRUE(RunKeys("H5\r1"
                      "5\r2"
                      "7\r1"
                      "7\r3"
                      "20\r1"
                      "\rQ"));
  EXPECT_EQ(FilterCriteria.UserOn, 1u << 20);
  EXPECT_EQ(FilterCriteria.UserOff, 1u << 5);
  Script::Type("H");
  EXPECT_FALSE(Run(EditFilterCriteria));  // a fresh stage: all Ignore again
  EXPECT_ROW(1, "Filter User Flag Settings ");
  EXPECT_ROW(3, FlagRow(0, "Deleted", "Ignore"));
  EXPECT_ROW(6, FlagRow(3, "Screen Clear", "Ignore"));
  // Flag n stands in row 3 + n, so flag 10 is in row 13 and flag 20 in row 23, just above the
  // prompt.
  EXPECT_ROW(13, FlagRow(10, "No Top Statistics", "Ignore"));
  EXPECT_ROW(24, "Select> ");
}

TEST_F(FilterScreenTest, UserFlagListShowsYesNoIgnore) {
  Script::Type("H5\r1"
               "5\r2"
               "7\r1"
               "7\r3"
               "3\r1");
  EXPECT_FALSE(Run(EditFilterCriteria));  // waits on the redrawn list
  EXPECT_ROW(6, FlagRow(3, "Screen Clear", "Yes"));
  EXPECT_ROW(8, FlagRow(5, "No IBM Characters", "No"));
  EXPECT_ROW(10, FlagRow(7, "No Kill", "Ignore"));
  EXPECT_ROW(22, FlagRow(19, "Freeze Chat Timer", "Ignore"));
}

TEST_F(FilterScreenTest, UserFlagNumberAboveTwentyGoesBack) {
  // The last flag is 20; 21 leaves the list as an empty number does, so the Q after it already
  // reaches the criteria screen.
  ASSERT_TRUE(RunKeys("H21\rQ"));
  EXPECT_EQ(FilterCriteria.UserOn | FilterCriteria.UserOff, 0u);
}

TEST_F(FilterScreenTest, ExpirationDateIsKeptForTheNextRun) {
  // J1 picks "equal to" and 123195 is typed without slashes. The visit to the user flags
  // afterwards must not disturb the date.
  ASSERT_TRUE(RunKeys("J1123195\rH\rQ"));
  EXPECT_EQ(Setting(14).substr(0, 18), "Equal to 12/31/95 ");
  ASSERT_TRUE(RunKeys("Q"));  // a new run starts at Ignore
  EXPECT_EQ(Setting(14).substr(0, 7), "Ignore ");
  Script::Type("J2");
  EXPECT_FALSE(Run(EditFilterCriteria));  // the date editor waits
  EXPECT_ROW(9, "Enter the date. ");
  EXPECT_ROW(10, "12/31/95 ");
  EXPECT_EQ(Screen.column, 1);
  Script::ClearOutput();
  // Enter alone takes the offered date, although the mode itself had gone back to Ignore.
  ASSERT_TRUE(RunKeys("J2\rQ"));
  EXPECT_EQ(Setting(14).substr(0, 22), "On or before 12/31/95 ");
  EXPECT_EQ(FilterCriteria.ExpDateRef.Day, 31);
}

TEST_F(FilterScreenTest, YearsFrom2000ShowTwoDigits) {
  FilterCriteria.ExpDateRef = {2, 1, 101};
  ASSERT_TRUE(RunKeys("J3\rQ"));
  EXPECT_EQ(Setting(14).substr(0, 21), "On or after 01/02/01 ");
  // The editor shows the year as 01, but accepting it unchanged must keep 101 and not turn it into
  // 1.
  EXPECT_EQ(FilterCriteria.ExpDateRef.Year, 101);
  ASSERT_TRUE(RunKeys("J1123168\rQ"));  // typed as 68: the year 2068
  EXPECT_EQ(FilterCriteria.ExpDateRef.Year, 168);
  EXPECT_EQ(Setting(14).substr(0, 18), "Equal to 12/31/68 ");
  ASSERT_TRUE(RunKeys("J0Q"));
  EXPECT_EQ(FilterCriteria.ExpDateMode, ExpDateModes::Ignore);
}

TEST_F(FilterScreenTest, HelpScreen) {
  // With no Enter in the script, the help text is still on the screen when Run comes back.
  Script::Type("?");
  EXPECT_FALSE(Run(EditFilterCriteria));  // waits for Enter
  EXPECT_ROW(1, "Global Options Help ");
  EXPECT_ROW(4, "In this stage of the Global Options, you must select which uses to apply the ");
  EXPECT_ROW(6, "sex, language, access flags, user flags, log level, or expiration date.  You ");
  EXPECT_ROW(8, "if you select \"All levels less than or equal to 1000\", and \"Access Flag A ");
  EXPECT_ROW(10, "than or equal to 1000 *AND* having access flag \"A\" on.  You can list all the ");
  EXPECT_ROW(11, "users that this will affect before actually performing the modifications. ");
  EXPECT_ROW(13, "Press [Enter] To Continue... ");
}

}  // namespace
