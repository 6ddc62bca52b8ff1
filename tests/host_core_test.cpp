// The host's output services, seen on the screen model.
#include <signal.h>
#include <sys/resource.h>

#include "harness.h"
#include "host/store/journal.h"

class HostCoreTest : public HostFixture {};

TEST_F(HostCoreTest, PrintObeysControlBytesOfTheFormatOnly) {
  StartWith({testutil::MakeUser(0, "Sysop")});
  HostPrint("abc\fX\x03Y%s", "\x1b[2J\x0c!");
  EXPECT_EQ(At(1, 1, 8), "XY?[2J?!");  // the value is shown, not obeyed
  EXPECT_EQ(ScreenAttr(2, 1), 0x0E);   // colour 3
  EXPECT_EQ(Screen.row, 1);
}

// A terminal clears in the colour set: the clear is made in the plain
// colour, so that a box's background never stays on the page after it, and
// the colour chosen before goes on.
TEST_F(HostCoreTest, ClearingLeavesNoColourBehind) {
  StartWith({testutil::MakeUser(0, "Sysop")});
  HostSetColor(0x1F);  // a box's white on blue
  HostPrint("\fX");
  EXPECT_EQ(ScreenAttr(1, 1), 0x1F);
  EXPECT_EQ(ScreenAttr(80, 1), 0x07);
  EXPECT_EQ(ScreenAttr(1, 25), 0x07);
}

// Widths and precisions given as '*' arguments mean what they mean in
// printf, negative ones included.
TEST_F(HostCoreTest, PrintTakesStarWidthAndPrecisionAsPrintfDoes) {
  StartWith({testutil::MakeUser(0, "Sysop")});
  struct Case {
    int width, precision;
    const char* shown;
  };
  const Case cases[] = {
      {5, 2, "[   ab]"},   {-5, 2, "[ab   ]"}, {5, -1, "[  abc]"},
      {-5, -7, "[abc  ]"}, {0, -1, "[abc]"},   {1, 0, "[ ]"},
  };
  for (const Case& c : cases) {
    Script::ClearOutput();
    HostPrint("[%*.*s]", c.width, c.precision, "abc");
    EXPECT_EQ(Script::Output(), c.shown) << "width " << c.width << ", precision " << c.precision;
  }
  Script::ClearOutput();
  HostPrint("[%.*d|%.*s]", -1, 42, -2, "xyz");
  EXPECT_EQ(Script::Output(), "[42|xyz]");
}

// The screens' plain conversions are formatted by the host itself; they
// give what printf gives, and every other form still goes to printf.
TEST_F(HostCoreTest, PlainConversionsMatchPrintf) {
  StartWith({testutil::MakeUser(0, "Sysop")});
  const char* const texts[] = {"", "abc", "Frank Miller 00012", "a longer text than thirty characters, surely"};
  const char* const textFormats[] = {"[%s]",   "[%-35s]", "[%35s]", "[%-30.30s]", "[%.3s]",
                                     "[%.0s]", "[%-s]",   "[%05s]", "[%-21.21s]", "[%.s]"};
  for (const char* f : textFormats)
    for (const char* t : texts) {
      char want[128];
      snprintf(want, sizeof want, f, t);
      Script::ClearOutput();
      HostPrint(f, t);
      EXPECT_EQ(Script::Output(), want) << f << " of \"" << t << "\"";
    }
  const int numbers[] = {0, 7, -7, 65535, 2147483647, -2147483647 - 1};
  const char* const numberFormats[] = {"[%d]", "[%-5d]", "[%5d]", "[%i]", "[%05d]", "[%+d]", "[% d]", "[%.3d]"};
  for (const char* f : numberFormats)
    for (int n : numbers) {
      char want[64];
      snprintf(want, sizeof want, f, n);
      Script::ClearOutput();
      HostPrint(f, n);
      EXPECT_EQ(Script::Output(), want) << f << " of " << n;
    }
  const unsigned unsignedNumbers[] = {0u, 42u, 65535u, 4294967295u};
  const char* const unsignedFormats[] = {"[%u]", "[%-5u]", "[%7u]", "[%x]", "[%-8X]", "[%05u]", "[%.2u]", "[%o]"};
  for (const char* f : unsignedFormats)
    for (unsigned n : unsignedNumbers) {
      char want[64];
      snprintf(want, sizeof want, f, n);
      Script::ClearOutput();
      HostPrint(f, n);
      EXPECT_EQ(Script::Output(), want) << f << " of " << n;
    }
  // A padded text longer than the host's buffer is whole.
  std::string longText(600, 'x');
  Script::ClearOutput();
  HostPrint("%-700s|", longText.c_str());
  EXPECT_EQ(Script::Output(), longText + std::string(100, ' ') + "|");
}

TEST_F(HostCoreTest, GotoColourAndNewline) {
  StartWith({testutil::MakeUser(0, "Sysop")});
  HostGotoXY(5, 3);
  HostSetColor(0x1F);
  HostPrint("Hi\nthere %u", 42u);
  EXPECT_EQ(At(5, 3, 2), "Hi");
  EXPECT_EQ(ScreenAttr(5, 3), 0x1F);
  EXPECT_EQ(At(1, 4, 8), "there 42");
  EXPECT_EQ(Screen.column, 9);
}

TEST_F(HostCoreTest, TabWaitsForEnter) {
  StartWith({testutil::MakeUser(0, "Sysop")});
  Script::Type("x\r");
  EXPECT_TRUE(Run([] { HostPrint("wait\t"); }));
  EXPECT_TRUE(Script::Idle());
  EXPECT_FALSE(Run([] { HostPrint("wait again\t"); }));  // nothing left: the run ends
}

TEST_F(HostCoreTest, WaitKeysTakesLowerCaseAsCapital) {
  StartWith({testutil::MakeUser(0, "Sysop")});
  Script::Type("xq");
  char got = 0;
  EXPECT_TRUE(Run([&] { got = HostWaitKeys("UQ"); }));
  EXPECT_EQ(got, 'Q');
}

TEST_F(HostCoreTest, UserBaseReadsAndWritesWholeRecords) {
  UserRecord a = testutil::MakeUser(0, "Alpha"), b = testutil::MakeUser(1, "Beta");
  a.Reserved3A9[10] = 0x5A;
  StartWith({a, b});
  UserRecord r;
  ASSERT_TRUE(HostReadUser(r, 1));
  EXPECT_EQ(FieldText(r.Name), "Beta");
  EXPECT_FALSE(HostReadUser(r, 2));
  EXPECT_FALSE(HostReadUser(r, -1));
  ASSERT_TRUE(HostReadUser(r, 0));
  HostWriteUser(r);
  EXPECT_EQ(std::memcmp(&r, &a, sizeof r), 0);
  r.RecordNo = 5;  // past the end: refused
  HostWriteUser(r);
  EXPECT_EQ(UserBaseBytes().size(), 2 * UserRecordSize);
  r.RecordNo = 2;  // NumUsers: appended
  HostWriteUser(r);
  EXPECT_EQ(UserBaseBytes().size(), 3 * UserRecordSize);
}

// A bulk read gives the records as stored, numbered by their places, and
// never reads past NumUsers.
TEST_F(HostCoreTest, BulkReadNumbersRecordsByPlace) {
  std::vector<UserRecord> users;
  for (int n = 0; n < 150; ++n) {
    users.push_back(testutil::MakeUser(n, "User " + std::to_string(n)));
    users.back().RecordNo = 7;  // a stale number in the bytes
    users.back().Reserved3A9[n % 394] = uint8_t(n);
  }
  StartWith(users);
  std::vector<UserRecord> out(200);
  struct Case {
    int32_t first, count, read;
  } cases[] = {{0, 64, 64}, {100, 64, 50}, {149, 1, 1}, {150, 10, 0}, {-1, 5, 0}, {0, 0, 0}, {10, 200, 140}};
  for (const Case& c : cases) {
    ASSERT_EQ(HostReadUsers(c.first, c.count, out.data()), c.read) << c.first << "+" << c.count;
    for (int32_t i = 0; i < c.read; ++i) {
      UserRecord want = users[size_t(c.first + i)];
      want.RecordNo = c.first + i;
      EXPECT_EQ(std::memcmp(&out[size_t(i)], &want, sizeof want), 0) << "record " << c.first + i;
    }
  }
}

// A listing pauses one line before the caller's screen is full; No stops it,
// Yes (or Enter) starts the next screenful, and the prompt is wiped away.
TEST_F(HostCoreTest, LineCounterPausesEachScreenful) {
  UserRecord caller = testutil::MakeUser(0, "Sysop");
  caller.ScreenLength = 10;
  StartWith({caller});
  struct Case {
    const char* answer;
    bool more;
  } cases[] = {{"y", true}, {"\r", true}, {"xN", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ScreenReset();
    Script::Type(c.answer);
    std::vector<bool> results;
    EXPECT_TRUE(Run([&] {
      HostInitLineCounter();
      for (int i = 0; i < 9; ++i) results.push_back(HostLineCounter());
    }));
    ASSERT_EQ(results.size(), 9u);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(results[size_t(i)]);
    EXPECT_EQ(results[8], c.more);
    EXPECT_TRUE(Script::Idle());
    EXPECT_EQ(Row(1), std::string(80, ' '));  // the prompt is gone again
    EXPECT_EQ(Screen.column, 1);
  }
  // Without a usable screen length a screenful is 24 lines.
  CurrentUser.ScreenLength = 0;
  Script::Type("n");
  int counted = 0;
  EXPECT_TRUE(Run([&] {
    HostInitLineCounter();
    while (HostLineCounter()) ++counted;
  }));
  EXPECT_EQ(counted, 22);
}

// A store that fails part way (here: the file may grow by a piece only) is
// cut back and told with its own error; the notice waits for Enter, since
// the page drawn next would wipe it at once.
TEST_F(HostCoreTest, FailedStoreIsToldAndWaitsForEnter) {
  StartWith({testutil::MakeUser(0, "Sysop")});
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Room for the journal's entry of the new record, and a piece of the record.
  small.rlim_cur = UserRecordSize + 100 + JournalMakeInfo(JournalRunner()).size();
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  UserRecord added = testutil::MakeUser(1, "Newcomer");
  Script::Type("\r");
  bool ran = Run([&] { HostWriteUser(added); });
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(Script::Idle());
  EXPECT_NE(Script::Output().find("The user record 2 could not be stored: " + std::string(strerror(EFBIG))),
            std::string::npos);
  EXPECT_EQ(UserBaseBytes().size(), UserRecordSize);  // the piece written is cut away again
}

TEST_F(HostCoreTest, ARecordIsNumberedByWhereItStands) {
  // Another program left stale numbers in the records: an edit of the record
  // at position 1 must be stored at position 1, never over record 0.
  UserRecord a = testutil::MakeUser(0, "Alpha"), b = testutil::MakeUser(0, "Beta");
  StartWith({a, b});
  UserRecord r;
  ASSERT_TRUE(HostReadUser(r, 1));
  EXPECT_EQ(r.RecordNo, 1);
  SetFieldText(r.City, "Paris");
  HostWriteUser(r);
  EXPECT_EQ(FieldText(Stored(0).Name), "Alpha");
  EXPECT_EQ(FieldText(Stored(0).City), "");
  EXPECT_EQ(FieldText(Stored(1).Name), "Beta");
  EXPECT_EQ(FieldText(Stored(1).City), "Paris");
}
