// The global changes field menu and the entry of the new value.
#include <cstring>

#include "global/global.h"
#include "harness.h"
#include "input/keys.h"

namespace {

// One cell short of the 80-column row, so the checks that add a blank also pin the last column.
const std::string Rule79(79, '\xC4');

// The row begins with the text.
#define EXPECT_ROW(row, text) EXPECT_EQ(At(1, row, int(std::string(text).size())), std::string(text))

// Each test feeds scripted keys to RunGlobalChanges, then reads what it left: the screen, the
// output collected so far and the pending change in GlobalChange. A run that ends while waiting
// for a key leaves its screen standing, which is how the entry screens are examined.
class GlobalMenuTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    StartWith({testutil::MakeUser(0, "Sysop"), testutil::MakeUser(1, "Alpha")});
    // Over zeroed memory, the cases expecting number 0 or an empty text would pass even if the
    // entry stored nothing.
    std::memset(&GlobalChange, 0x55, sizeof GlobalChange);  // every entry must set what it uses
  }
  // Runs the command; true when it returned with every key used.
  bool RunKeys(const std::string& keys) {
    Script::Type(keys);
    bool returned = Run(RunGlobalChanges);
    // Both halves matter: Run gives false when the keys give out while the command still waits,
    // and a script that is not idle means the command returned too early.
    return returned && Script::Idle();
  }
  // Searches all the output, not the screen, so a filter screen since replaced still counts. A
  // test that runs the command more than once has to clear the output in between.
  bool ReachedFilter() const { return Script::Output().find("Filter Criteria") != std::string::npos; }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count too.
    for (size_t at = Script::Output().find(text); at != std::string::npos; at = Script::Output().find(text, at + 1))
      ++n;
    return n;
  }
};

TEST_F(GlobalMenuTest, FieldMenuLayout) {
  ASSERT_TRUE(RunKeys("\x1b"));
  // 32 + 16 + 32 fills all 80 columns. Row compares the whole line, while EXPECT_ROW leaves
  // whatever follows its text unchecked.
  EXPECT_EQ(Row(1), std::string(32, ' ') + "Global Functions" + std::string(32, ' '));
  EXPECT_ROW(2, Rule79 + " ");
  EXPECT_ROW(3, std::string(24, ' ') + "Select Field To Globally Change");
  // The right-hand entries begin in column 40: 9 characters and 30 blanks here, 13 and 26 for H,
  // 19 and 20 for M.
  EXPECT_ROW(4, "A>  Level" + std::string(30, ' ') + "Q>  New Mail Check Areas");
  EXPECT_ROW(11, "H>  Foward To" + std::string(26, ' ') + "1>  Time Bank Time Balance ");
  EXPECT_ROW(16, "M>  Access Flags On" + std::string(20, ' ') + "6>  Check For New Files");
  // Compared in full to show that the right-hand column has ended: 20 characters and 60 blanks.
  EXPECT_EQ(Row(17), "N>  Access Flags Off" + std::string(60, ' '));
  EXPECT_ROW(18, "O>  User Flags (Deleted, ANSI, Pause, etc.) ");
  EXPECT_ROW(19, "P>  Log Level ");
  EXPECT_EQ(Row(20), std::string(80, ' '));
  EXPECT_EQ(Row(21), std::string(80, ' '));
  EXPECT_ROW(22, "Z - Help   ESC - Abort ");
  EXPECT_ROW(23, "Select: ");
  EXPECT_EQ(ScreenAttr(1, 4), 0x0B);  // key
  EXPECT_EQ(ScreenAttr(5, 4), 0x0F);  // label
  // Row and column count from 1: the seven characters of "Select:" leave the cursor in column 8.
  EXPECT_EQ(Screen.row, 23);
  EXPECT_EQ(Screen.column, 8);
}

TEST_F(GlobalMenuTest, KeysOutsideTheMenuAreRefused) {
  // X and Y lie between the last field letter, W, and Z for help; 7 to 9 lie above the last field
  // digit, 6. The final ESC must still find the menu waiting.
  EXPECT_TRUE(RunKeys("XY789\x1b"));
  // A refused key does not draw the menu again.
  EXPECT_EQ(Count("Global Functions"), 1u);
  EXPECT_FALSE(ReachedFilter());
}

TEST_F(GlobalMenuTest, HelpThenTheMenuAgainAndAFreshEntry) {
  Script::Type("Z\r");
  Script::Type("A5\r");
  // This Q is taken by the filter screen, after Z, Enter and the level entry have used the keys
  // queued before it.
  ASSERT_TRUE(RunKeys("Q"));
  EXPECT_EQ(Count("Global Options Help"), 1u);
  EXPECT_EQ(Count("Global Functions"), 2u);
  EXPECT_TRUE(ReachedFilter());
  // The Z pressed first must not remain as the chosen field.
  EXPECT_EQ(GlobalChange.FieldKey, 'A');
  EXPECT_EQ(GlobalChange.NewNumber, 5);
}

TEST_F(GlobalMenuTest, HelpScreen) {
  Script::Type("Z");
  EXPECT_FALSE(Run(RunGlobalChanges));  // waits for Enter on the help screen
  EXPECT_ROW(1, "Global Options Help ");
  EXPECT_ROW(2, Rule79);
  EXPECT_ROW(4, "The Global Options menu allows you to globally change the users' setting. ");
  EXPECT_ROW(5, "The first step is to select which field you wish to globally change.  Enter the ");
  EXPECT_ROW(8, "modified. ");
  EXPECT_EQ(Row(9), std::string(80, ' '));
  EXPECT_ROW(11, "Press [Enter] To Continue... ");
}

TEST_F(GlobalMenuTest, NotYetAvailableNeverReachesTheFilter) {
  // On the field menu Q is itself a field, unlike the Q that leaves the filter screen. The small r
  // shows that field keys are taken in either case.
  for (const char* key : {"Q", "r"}) {
    Script::ClearOutput();
    EXPECT_TRUE(RunKeys(std::string(key) + "\r")) << key;
    EXPECT_ROW(1, "This function is not yet available...Please wait for the next version. ");
    EXPECT_ROW(2, "Press [Enter] to continue. ");
    EXPECT_FALSE(ReachedFilter()) << key;
  }
}

TEST_F(GlobalMenuTest, EntryHeading) {
  Script::Type("H");
  EXPECT_FALSE(Run(RunGlobalChanges));  // the line editor waits
  EXPECT_ROW(1, "Global Change Foward To ");
  EXPECT_ROW(2, Rule79 + " ");
  EXPECT_ROW(3, "Enter new foward to user.  (Press ENTER to abort.)    ");
  EXPECT_EQ(Screen.row, 4);
}

// Keys after the field key, whether the run goes on to the filter, and the
// pending change it leaves.
struct EntryCase {
  // Also becomes the test's name, so it must stay unique once its punctuation and blanks are
  // underscores.
  const char* name;
  // The first character is the field key, in upper case where the entry goes on because it is
  // compared with FieldKey as it stands. "W1100\r" is field W, choice 1, then 100 and Enter.
  std::string keys;
  bool goesOn;
  int number = -1;  // -1: not set by this entry
  // Null leaves NewText unchecked; "" is a real expectation, as for an empty netmail amount.
  const char* text = nullptr;
  int mode = 0;  // 1 or 2 when the entry sets ChangeMode
};

// clang-format off
const EntryCase EntryCases[] = {
    {"level 0 goes on", "A0\r", true, 0, "0"},
    {"level empty aborts", "A\r", false},
    {"level above 16 bits is limited", "A99999\r", true, 65535},
    {"exp level", "T42\r", true, 42},
    {"alias", "BNew Name\r", true, -1, "New Name"},
    {"alias empty aborts", "B\r", false},
    {"comment empty aborts", "G\r", false},
    {"protocol upper-cased", "Kx\r", true, -1, "X"},
    {"language upper-cased", "Lgerman\r", true, -1, "GERMAN"},
    {"sex digit", "I1", true, -1, "1"},
    {"sex enter aborts", "I\r", false},
    {"date format digit", "J2", true, -1, "2"},
    {"check mail enter aborts", "5\r", false},
    {"check files digit", "60", true, -1, "0"},
    {"log level 7 accepted", "P7\r", true, 7},
    {"log level empty aborts", "P\r", false},
    {"user flag 0 yes", "O0\r1", true, 0, nullptr, 1},
    {"user flag 20 no", "O20\r2", true, 20, nullptr, 2},
    {"user flag 21 aborts", "O21\r", false},
    {"user flag 99 aborts", "O99\r", false},
    {"user flag empty aborts", "O\r", false},
    {"netmail set empty goes on with 0", "W2\r", true, 0, "", 2},
    {"netmail add", "W1100\r", true, 100, "100", 1},
    {"netmail abort", "W0", false},
    {"time loaned reduce", "3130\r", true, 30, "30", 1},
    {"kbyte balance abort", "20", false},
    {"exp date add 0 days goes on", "S10\r", true, 0, "0", 1},
    {"exp date add empty aborts", "S1\r", false},
    {"exp date abort", "S0", false},
    {"exp date set 00/00/00 goes on", "S2\r", true, 0, nullptr, 2},
    {"access flags on empty panel aborts", "M\r", false},
    {"access flags off empty panel aborts", "N\x1b", false},
    {"exp flags on empty panel aborts", "U1\r", false},
    {"exp flags off empty panel aborts", "V2\r", false},
    {"exp flags enter at the choice aborts", "U\r", false},
    {"country empty aborts", "C\r", false},
    {"state empty aborts", "D\r", false},
    {"city empty aborts", "E\r", false},
    {"company empty aborts", "F\r", false},
    {"forward to empty aborts", "H\r", false},
    {"protocol empty aborts", "K\r", false},
    {"language empty aborts", "L\r", false},
    {"exp level empty aborts", "T\r", false},
    {"date format enter aborts", "J\r", false},
    {"check files enter aborts", "6\r", false},
    {"exp flags off enter at the choice aborts", "V\r", false},
    {"time balance abort", "10", false},
    {"time loaned abort", "30", false},
    {"kbyte loaned abort", "40", false},
    {"kbyte loaned set empty goes on with 0", "42\r", true, 0, "", 2},
};
// clang-format on

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class EntryTest : public GlobalMenuTest, public ::testing::WithParamInterface<EntryCase> {};

// Zero and empty are different answers: "A0\r" goes on with 0 while "A\r" aborts. After a choice
// to set an amount, though, an empty line goes on with 0, as in "W2\r".
TEST_P(EntryTest, GoesOnOrAborts) {
  const EntryCase& c = GetParam();
  // Going on ends with Q on the filter screen; an abort leaves no key behind.
  EXPECT_TRUE(RunKeys(c.keys + (c.goesOn ? "Q" : ""))) << ScreenDump();
  EXPECT_EQ(ReachedFilter(), c.goesOn);
  // After an abort the pending change is not examined, so the remaining fields of such a case have
  // no effect.
  if (!c.goesOn) return;
  EXPECT_EQ(GlobalChange.FieldKey, c.keys[0]);
  if (c.number >= 0) {
    EXPECT_EQ(GlobalChange.NewNumber, c.number);
  }
  if (c.text) {
    EXPECT_STREQ(GlobalChange.NewText, c.text);
  }
  if (c.mode) {
    EXPECT_EQ(int(GlobalChange.ChangeMode), c.mode);
  }
}

// googletest accepts only letters, digits and underscores here: "level 0 goes on" becomes
// level_0_goes_on.
INSTANTIATE_TEST_SUITE_P(Entries, EntryTest, ::testing::ValuesIn(EntryCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST_F(GlobalMenuTest, FlagPanelsCollectTheFlags) {
  ASSERT_TRUE(RunKeys("MAB6\rQ"));
  // Flag 1 is the top bit: A and B give 0x80000000 and 0x40000000, and 6, the last of the 32
  // flags, gives 0x00000001.
  EXPECT_EQ(GlobalChange.NewFlags, 0xC0000001u);
  Script::ClearOutput();
  ASSERT_TRUE(RunKeys("V2C\rQ"));
  EXPECT_EQ(GlobalChange.FieldKey, 'V');
  // GlobalChange is not refilled between the two runs, so this also shows that A, B and 6 from the
  // first panel are not carried over.
  EXPECT_EQ(GlobalChange.NewFlags, FlagBit(3));
  EXPECT_EQ(GlobalChange.ChangeMode, ChangeModes::Second);
  // Looked up in the output because the filter screen has followed the panel by now.
  EXPECT_NE(Script::Output().find("Enter \"Expiration Flags Off\" to turn off."), std::string::npos);
}

TEST_F(GlobalMenuTest, OptionScreenAndPrompt) {
  Script::Type("W2");
  EXPECT_FALSE(Run(RunGlobalChanges));  // the line editor waits
  EXPECT_ROW(1, "Global Change Netmail Credit ");
  EXPECT_ROW(3, "1)  Add credits to Netmail Credit.");
  EXPECT_ROW(4, "2)  Set specific Netmail Credits. ");
  EXPECT_ROW(5, "0)  Abort. ");
  EXPECT_ROW(6, "Select> ");
  // The choice ends its line, so the prompt gets a row of its own; the expiration date's prompt
  // instead follows "Select>" on the same row.
  EXPECT_ROW(7, "Enter the new Netmail Credits. ");
  EXPECT_EQ(Screen.row, 8);
}

TEST_F(GlobalMenuTest, ExpirationDateIsTypedOverItsZeros) {
  // The digits are month, day, year, and the slashes are not typed: 12 31 96.
  ASSERT_TRUE(RunKeys("S2123196\rQ"));
  EXPECT_EQ(GlobalChange.NewExpDate.Day, 31);
  EXPECT_EQ(GlobalChange.NewExpDate.Month, 12);
  EXPECT_EQ(GlobalChange.NewExpDate.Year, 96);
  ASSERT_TRUE(RunKeys("S2010105\rQ"));  // two-digit years 00 to 68 are 2000 to 2068
  // Year counts from 1900, so 05 is stored as 105.
  EXPECT_EQ(GlobalChange.NewExpDate.Year, 105);
  Script::Type("S2");
  EXPECT_FALSE(Run(RunGlobalChanges));
  EXPECT_ROW(6, "Select>Enter the new expiration date.");
  EXPECT_ROW(7, "00/00/00 ");
  // The cursor waits on the first zero, so typed digits replace the shown date.
  EXPECT_EQ(Screen.column, 1);
  EXPECT_EQ(Screen.row, 7);
}

TEST_F(GlobalMenuTest, UserFlagList) {
  Script::Type("O");
  EXPECT_FALSE(Run(RunGlobalChanges));
  EXPECT_ROW(3, "Enter new user flag to change.  (Press ENTER to abort.) ");
  // Flags 0 to 10 stand on rows 4 to 14, and those from 11 on start again at row 4 in column 39:
  // flag 19 is on row 12, beside flag 8.
  EXPECT_ROW(4, "0.  Deleted" + std::string(27, ' ') + "11. Hidden");
  EXPECT_ROW(5, "1.  ANSI" + std::string(30, ' ') + "12. Quiet??");
  EXPECT_ROW(12, "8.  Ignore Download Hours" + std::string(13, ' ') + "19. Freeze Timer In Chat");
  EXPECT_ROW(14, "10. No Top Statistics ");
  EXPECT_ROW(15, "Select>");
}

}  // namespace
