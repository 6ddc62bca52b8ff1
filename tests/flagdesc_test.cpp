// The flag descriptions editor: its screen, the keys that pick an entry, and
// FLAGDESC.PB read and written whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/flagdesc.h"
#include "formats/flag_descriptions.h"
#include "harness.h"
#include "input/keys.h"

namespace {

constexpr int EntrySize = FlagDescriptionSize;

// A whole table; every entry gets bytes after its terminator that the
// editor must carry along.
std::string Table(const std::vector<std::pair<int, std::string>>& texts) {
  std::string t(FlagDescriptionsFileSize, '\0');
  for (int i = 0; i < 32; ++i) t[i * EntrySize + 38] = static_cast<char>(0xA0 + i);
  for (const auto& [i, text] : texts) t.replace(i * EntrySize, text.size(), text);
  return t;
}

std::string Entry(const std::string& table, int i) {
  std::string e = table.substr(i * EntrySize, EntrySize);
  return e.substr(0, e.find('\0'));
}

std::string Pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

}  // namespace

class FlagDescTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    StartWith({testutil::MakeUser(0, "Sysop")});
  }
  std::string File() const { return testutil::ReadFile(Path("FLAGDESC.PB")); }
  void Write(const std::string& bytes) { testutil::WriteFile(Path("FLAGDESC.PB"), bytes); }
  bool Edit(const std::string& keys) {
    Script::Type(keys);
    return Run(EditFlagDescriptions);
  }
};

TEST_F(FlagDescTest, ScreenShowsAllPairs) {
  Write(Table({{0, "Alpha"}, {16, "Quebec"}, {10, "Kilo"}, {26, "One"}, {15, "Papa"}, {31, "Six"}}));
  ASSERT_TRUE(Edit("\x11"));
  EXPECT_EQ(Row(1).substr(0, 79), " \xC9\xB5 Select Flag To Edit \xC6" + std::string(53, '\xCD') + "\xBB");
  EXPECT_EQ(Row(2).substr(0, 79), " \xBA A - " + Pad("Alpha", 31) + "   Q - " + Pad("Quebec", 31) + "  \xBA");
  EXPECT_EQ(Row(12).substr(0, 79), " \xBA K - " + Pad("Kilo", 31) + "   1 - " + Pad("One", 31) + "  \xBA");
  EXPECT_EQ(Row(17).substr(0, 79), " \xBA P - " + Pad("Papa", 31) + "   6 - " + Pad("Six", 31) + "  \xBA");
  EXPECT_EQ(At(1, 11, 45), " \xBA J - " + std::string(31, ' ') + "   Z - ");
  EXPECT_EQ(Row(18).substr(0, 79), " \xC8\xB5 Press ENTER To Quit And Save...Press CTRL-Q To Abort\xC6" +
                                       std::string(21, '\xCD') + "\xBC");
  EXPECT_EQ(ScreenAttr(4, 2), 0x0F);   // flag character in colour 6
  EXPECT_EQ(ScreenAttr(8, 2), 0x0E);   // description in colour 3
  EXPECT_EQ(ScreenAttr(5, 1), 0x0B);   // title in colour 1
  EXPECT_EQ(ScreenAttr(2, 1), 0x0F);   // frame in the colour set before the first row
  EXPECT_EQ(ScreenAttr(79, 2), 0x07);  // right edge in colour 7
}

TEST_F(FlagDescTest, EachKeyEditsItsEntryInPlace) {
  struct Case {
    char key;
    int entry, column, row;
  } cases[] = {
      {'A', 0, 8, 2},    {'P', 15, 8, 17},  {'K', 10, 8, 12},  {'Q', 16, 46, 2},
      {'Z', 25, 46, 11}, {'1', 26, 46, 12}, {'6', 31, 46, 17}, {'k', 10, 8, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.key));
    std::string before = Table({});
    Write(before);
    // Waiting in the line editor: the cursor stands on the entry's first column.
    EXPECT_FALSE(Edit(std::string(1, c.key)));
    EXPECT_EQ(Screen.column, c.column);
    EXPECT_EQ(Screen.row, c.row);
    EXPECT_EQ(At(c.column, c.row, 31), std::string(31, '\xB0'));
    EXPECT_TRUE(testutil::SameBytes(File(), before));

    ASSERT_TRUE(Edit(std::string(1, c.key) + "Net\r\r"));
    std::string expected = before;
    expected.replace(c.entry * 40, 4, std::string("Net\0", 4));
    EXPECT_TRUE(testutil::SameBytes(File(), expected));
    EXPECT_EQ(At(c.column, c.row, 4), "Net ");  // the screen was drawn again
    EXPECT_EQ(Row(1).substr(4, 19), "Select Flag To Edit");
  }
}

TEST_F(FlagDescTest, FullDescriptionFillsItsColumnExactly) {
  Write(Table({{16, "Quebec"}}));
  std::string text = "0123456789abcdefghijklmnopqrstu";  // 31
  ASSERT_TRUE(Edit("A" + text + "vw\r\r"));
  EXPECT_EQ(Entry(File(), 0), text);
  EXPECT_EQ(Row(2).substr(0, 79), " \xBA A - " + text + "   Q - " + Pad("Quebec", 31) + "  \xBA");
}

TEST_F(FlagDescTest, LongEntriesFromTheFile) {
  std::string long39(39, 'L');
  std::string full40 = std::string(39, 'M') + "N";  // no terminator in its 40 bytes
  // Printed in full, pushing the rest of the line to the right; never more.
  Write(Table({{0, long39}}));
  ASSERT_TRUE(Edit("\x11"));
  EXPECT_EQ(At(8, 2, 39 + 7), long39 + "   Q - ");
  Write(Table({{0, full40}, {1, "Bravo"}}));
  ASSERT_TRUE(Edit("\x11"));
  EXPECT_EQ(At(8, 2, 40 + 7), full40 + "   Q - ");

  std::string before = Table({{0, long39}, {1, full40}, {2, "Charlie"}});
  Write(before);
  // Enter in the line editor keeps a long text whole.
  ASSERT_TRUE(Edit("A\r\r"));
  EXPECT_TRUE(testutil::SameBytes(File(), before));
  // An entry without a terminator gets one in its last byte when edited;
  // nothing else changes.
  ASSERT_TRUE(Edit("B\r\r"));
  std::string expected = before;
  expected[40 + 39] = '\0';
  EXPECT_TRUE(testutil::SameBytes(File(), expected));
}

TEST_F(FlagDescTest, LongDescriptionsKeepTheRowsBelowInPlace) {
  // Pushed past column 80, a line wraps on the terminal; the next rows
  // must still stand where the editor puts the cursor for them.
  Write(Table({{3, std::string(39, 'D')}, {4, "Echo"}, {19, std::string(39, 'T')}, {15, "Papa"}}));
  ASSERT_FALSE(Edit("E"));
  EXPECT_EQ(At(1, 5, 46), " \xBA D - " + std::string(39, 'D'));
  EXPECT_EQ(At(1, 6, 7), " \xBA E - ");
  EXPECT_EQ(At(39, 6, 41), "   U - " + std::string(31, ' ') + "  \xBA");
  EXPECT_EQ(Row(17).substr(0, 11), " \xBA P - Papa");
  EXPECT_EQ(Row(18).substr(0, 4), " \xC8\xB5 ");
  EXPECT_EQ(Screen.row, 6);
  EXPECT_EQ(Screen.column, 8);
  EXPECT_EQ(At(8, 6, 31), "Echo" + std::string(27, '\xB0'));
}

TEST_F(FlagDescTest, CtrlQDropsEveryEdit) {
  std::string before = Table({{0, "Alpha"}, {1, "Bravo"}, {26, "One"}});
  Write(before);
  ASSERT_TRUE(Edit("AXY\rBZ\r1\x08\x08Q\r\x11"));
  EXPECT_TRUE(testutil::SameBytes(File(), before));
  // The next start reads the file again.
  ASSERT_TRUE(Edit("\x11"));
  EXPECT_EQ(At(8, 2, 6), "Alpha ");
  EXPECT_EQ(At(8, 3, 6), "Bravo ");
}

TEST_F(FlagDescTest, EnterRewritesTheFileUnderTheExclusiveLock) {
  std::string before = Table({{0, "Alpha"}, {5, std::string(39, 'F')}});
  before[EntrySize * 9 + 2] = 'x';  // stray bytes after an empty entry's terminator
  Write(before);
  // Another node reads the file: the save waits until it is done.
  int other = open(Path("FLAGDESC.PB").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);
  bool sawChange = false;
  Script::OnDelay = [&](uint32_t) {
    sawChange = sawChange || File() != before;
    if (other >= 0) close(other);
    other = -1;
  };
  // The loading open shares the read lock; only the save has to wait.
  ASSERT_TRUE(Edit("\r"));
  EXPECT_EQ(Script::DelayCount(), 1);
  EXPECT_FALSE(sawChange);
  EXPECT_TRUE(testutil::SameBytes(File(), before));
  if (other >= 0) close(other);
}

TEST_F(FlagDescTest, MissingFileStartsEmptyAndEnterCreatesIt) {
  ASSERT_TRUE(Edit("\x11"));
  EXPECT_EQ(Row(2).substr(0, 79),
            " \xBA A - " + std::string(31, ' ') + "   Q - " + std::string(31, ' ') + "  \xBA");
  EXPECT_NE(access(Path("FLAGDESC.PB").c_str(), F_OK), 0);  // Ctrl-Q creates nothing

  // It lies beside the user base and takes its mode, whatever the umask.
  ASSERT_EQ(chmod(Path("USERBASE.DAT").c_str(), 0640), 0);
  mode_t old = umask(0);
  bool done = Edit("CHello\r\r");
  umask(old);
  ASSERT_TRUE(done);
  std::string expected(FlagDescriptionsFileSize, '\0');
  expected.replace(80, 5, "Hello");
  EXPECT_TRUE(testutil::SameBytes(File(), expected));
  struct stat st;
  ASSERT_EQ(stat(Path("FLAGDESC.PB").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Started again, it shows what was saved.
  ASSERT_TRUE(Edit("\x11"));
  EXPECT_EQ(At(8, 4, 6), "Hello ");
}

TEST_F(FlagDescTest, ShortFileFillsTheEntriesItHolds) {
  std::string bytes = Table({{0, "Alpha"}, {1, "Bravo"}, {2, "Charlie"}}).substr(0, 85);
  Write(bytes);
  ASSERT_TRUE(Edit("\r"));
  std::string expected = bytes + std::string(FlagDescriptionsFileSize - 85, '\0');
  EXPECT_TRUE(testutil::SameBytes(File(), expected));
  EXPECT_EQ(At(8, 4, 5), "Charl");
  EXPECT_EQ(At(13, 4, 2), "  ");
}

TEST_F(FlagDescTest, FileCopiedWithLowerCaseNameIsTheOneUsed) {
  testutil::WriteFile(Path("flagdesc.pb"), Table({{0, "Alpha"}}));
  ASSERT_TRUE(Edit("B2\r\r"));
  EXPECT_EQ(Entry(testutil::ReadFile(Path("flagdesc.pb")), 1), "2");
  EXPECT_EQ(Entry(testutil::ReadFile(Path("flagdesc.pb")), 0), "Alpha");
  EXPECT_NE(access(Path("FLAGDESC.PB").c_str(), F_OK), 0);
}

TEST_F(FlagDescTest, FailedWriteIsReportedNotSwallowed) {
  // A device that refuses every write stands in for a full disk.
  ASSERT_EQ(symlink("/dev/full", Path("FLAGDESC.PB").c_str()), 0);
  Script::Type("\r");
  EXPECT_FALSE(Run(EditFlagDescriptions));  // the notice waits for Enter; the script has none left
  EXPECT_NE(Script::Output().find("could not be written"), std::string::npos) << ScreenDump();
}

TEST_F(FlagDescTest, EditedEntryKeepsTheBytesAfterItsTerminator) {
  std::string before = Table({{2, "Charlie"}, {3, std::string(35, 'D')}});
  before[2 * 40 + 39] = '\xEE';  // the entry's very last byte, after its terminator
  before[3 * 40 + 39] = '\xDD';
  Write(before);
  // Charlie grows, the 35-character text shrinks: the stray bytes stay where they were.
  Script::Type("C");
  Script::Key(KeyEnd);
  Script::Type("X\rD");
  Script::Key(KeyEnd);
  ASSERT_TRUE(Edit("\x08\r\r"));
  std::string expected = before;
  expected.replace(2 * 40, 9, std::string("CharlieX\0", 9));
  expected.replace(3 * 40 + 30, 6, std::string(4, 'D') + std::string("\0\0", 2));
  EXPECT_TRUE(testutil::SameBytes(File(), expected));
}
