// The demo system directory: its files, the records worth showing, and that
// it never writes over an existing system.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/demo.h"
#include "formats/flag_descriptions.h"
#include "formats/online.h"
#include "formats/template.h"
#include "harness.h"

namespace {

// A name that is not in the list gives an empty string, so a missing file shows up in the callers'
// size or content checks.
std::string FileOf(const std::vector<DemoFile>& files, const std::string& name) {
  for (const DemoFile& f : files)
    if (f.name == name) return f.bytes;
  return "";
}

std::vector<UserRecord> Records(const std::string& bytes) {
  // The division drops an incomplete record at the end, so the user base test checks the remainder
  // before it calls this.
  std::vector<UserRecord> users(bytes.size() / UserRecordSize);
  std::memcpy(users.data(), bytes.data(), users.size() * UserRecordSize);
  return users;
}

// The text ends at the first zero byte, or fills the whole field when there is none. AT must lie
// within the bytes, since substr throws beyond the end.
std::string Text(const std::string& b, size_t at, size_t size) {
  std::string t = b.substr(at, size);
  return t.substr(0, t.find('\0'));
}

}  // namespace

TEST(DemoTest, UserBaseHasTheRecordsWorthShowing) {
  std::string bytes = FileOf(DemoFiles(), "USERBASE.DAT");
  ASSERT_EQ(bytes.size() % UserRecordSize, 0u);
  std::vector<UserRecord> users = Records(bytes);
  ASSERT_GE(users.size(), 35u);
  ASSERT_LE(users.size(), 45u);

  const UserRecord& sysop = users[0];
  // The unary plus hands the macro a plain integer value in place of the record's field itself.
  EXPECT_EQ(+sysop.Level, 65535);
  EXPECT_TRUE(sysop.UserFlags & UfAnsi);
  EXPECT_FALSE(sysop.UserFlags & UfDeleted);

  int deleted = 0, withoutAnsi = 0, withAnsi = 0, after2000 = 0, in1990s = 0, expiring = 0, qwk = 0;
  std::set<std::string> names;
  for (size_t i = 0; i < users.size(); ++i) {
    const UserRecord& u = users[i];
    // A record's number is its position in the file, counted from 0.
    EXPECT_EQ(+u.RecordNo, int32_t(i));
    std::string name = FieldText(u.Name);
    EXPECT_FALSE(name.empty()) << i;
    // insert reports false in second when the name is already in the set, which catches duplicates
    // in one pass.
    EXPECT_TRUE(names.insert(name).second) << "two users named " << name;
    // Every text ends inside its field.
    EXPECT_LT(strnlen(u.Name, sizeof u.Name), sizeof u.Name);
    EXPECT_LT(strnlen(u.Comment, sizeof u.Comment), sizeof u.Comment);
    EXPECT_LT(strnlen(u.Address2, sizeof u.Address2), sizeof u.Address2);
    EXPECT_LE(strnlen(u.Comment, sizeof u.Comment), 76u);  // what the record editor can write
    deleted += (u.UserFlags & UfDeleted) != 0;
    if (u.UserFlags & UfAnsi) ++withAnsi;
    else ++withoutAnsi;
    // Both dates of each user are counted, so 40 users add 80 dates to the two tallies. The year
    // byte counts from 1900, which makes 100 and above the year 2000 or later.
    for (const RecordDate& d : {u.FirstDate, u.LastDate}) {
      EXPECT_GE(d.Day, 1) << name;
      EXPECT_LE(d.Day, 31) << name;
      EXPECT_GE(d.Month, 1) << name;
      EXPECT_LE(d.Month, 12) << name;
      after2000 += d.Year >= 100;
      in1990s += d.Year >= 90 && d.Year < 100;
    }
    // The weights turn a date into one number that sorts by time. A month and day reach at most 12
    // * 32 + 31 = 415, and the next year starts at 400 + 33, so 31 December 95 gives 38415 and 1
    // January 96 gives 38433.
    EXPECT_LE(u.FirstDate.Year * 400 + u.FirstDate.Month * 32 + u.FirstDate.Day,
              u.LastDate.Year * 400 + u.LastDate.Month * 32 + u.LastDate.Day)
        << name << " called last before calling first";
    expiring += u.ExpDate.Year != 0;
    qwk += u.QwkMaxMsgs != 0;
  }
  EXPECT_EQ(deleted, 1);
  EXPECT_GE(withoutAnsi, 2);
  EXPECT_GT(withAnsi, int(users.size()) * 3 / 4);
  EXPECT_GT(after2000, 10);
  EXPECT_GT(in1990s, 10);
  EXPECT_GT(expiring, 0);
  EXPECT_GT(qwk, 0);
}

TEST(DemoTest, OnlineListNamesTheSysopAndOneOtherCaller) {
  std::vector<DemoFile> files = DemoFiles();
  std::string online = FileOf(files, "ONLINE.PRO");
  ASSERT_EQ(online.size(), 4 * OnlineEntrySize);
  std::vector<UserRecord> users = Records(FileOf(files, "USERBASE.DAT"));
  EXPECT_EQ(Text(online, 0, OnlineEntrySize), FieldText(users[0].Name));
  std::string second = Text(online, OnlineEntrySize, OnlineEntrySize);
  // The search starts at the second user, so the sysop cannot pass for the other caller.
  EXPECT_TRUE(std::any_of(users.begin() + 1, users.end(), [&](const UserRecord& u) {
    return FieldText(u.Name) == second;
  })) << second;
  // 128 bytes from offset 128 on make a list of 256, so the four entries are 64 bytes each and the
  // last two are empty.
  EXPECT_EQ(online.substr(128), std::string(128, '\0'));
}

TEST(DemoTest, TemplatesAndTheirMessageFiles) {
  std::vector<DemoFile> files = DemoFiles();
  std::string t = FileOf(files, "TEMPLATE.PB");
  ASSERT_EQ(t.size() % TemplateRecordSize, 0u);
  size_t count = t.size() / TemplateRecordSize;
  EXPECT_GE(count, 5u);
  EXPECT_LE(count, 6u);
  int thirtyDays = 0, withoutMessage = 0;
  for (size_t i = 0; i < count; ++i) {
    TemplateRecord rec;
    // Copying into a local record avoids reading through a pointer that may not be aligned for it.
    std::memcpy(&rec, t.data() + TemplateRecordSize * i, TemplateRecordSize);
    EXPECT_FALSE(FieldText(rec.Name).empty());
    EXPECT_LT(strnlen(rec.MsgFile, sizeof rec.MsgFile), sizeof rec.MsgFile);
    std::string msg = FieldText(rec.MsgFile);
    if (msg.empty()) ++withoutMessage;
    else EXPECT_FALSE(FileOf(files, "MSGS/" + msg + ".VMG").empty()) << msg;
    thirtyDays += rec.ExpDays == 30;
    EXPECT_TRUE(rec.LogLevel <= 4) << rec.LogLevel;
    // A bit set in both masks would make the result depend on which mask is applied first.
    EXPECT_EQ(rec.FlagsOn & rec.FlagsOff, 0u) << "a template that turns a flag on and off";
  }
  EXPECT_EQ(thirtyDays, 1);
  EXPECT_EQ(withoutMessage, 1);
  for (const DemoFile& f : files) {
    // rfind with position 0 can match only at the start, so this keeps just the files in the MSGS
    // folder.
    if (f.name.rfind("MSGS/", 0) != 0) continue;
    // CP437 text with CR LF lines: every LF follows a CR.
    for (size_t p = f.bytes.find('\n'); p != std::string::npos; p = f.bytes.find('\n', p + 1))
      EXPECT_TRUE(p > 0 && f.bytes[p - 1] == '\r') << f.name;
    EXPECT_EQ(f.bytes.substr(f.bytes.size() - 2), "\r\n") << f.name;
  }
}

TEST(DemoTest, FlagDescriptionsAreThirtyTwoTerminatedEntries) {
  std::string d = FileOf(DemoFiles(), "FLAGDESC.PB");
  ASSERT_EQ(d.size(), FlagDescriptionsFileSize);
  int described = 0;
  for (size_t i = 0; i < FlagDescriptionCount; ++i) {
    // An entry without a terminator gives the full entry size here and so fails the limit of 31,
    // without reading into the next entry.
    size_t len = strnlen(d.data() + FlagDescriptionSize * i, FlagDescriptionSize);
    EXPECT_LE(len, 31u) << i;  // what the descriptions editor can write
    described += len > 0;
  }
  EXPECT_GT(described, 20);
}

class DemoDirTest : public HostFixture {};

TEST_F(DemoDirTest, WritesTheSameBytesEveryTimeAndOpensAsASystem) {
  std::string error;
  ASSERT_TRUE(MakeDemo(Path("a/b"), error)) << error;  // made when missing, parents too
  ASSERT_TRUE(MakeDemo(Path("c"), error)) << error;
  for (const DemoFile& f : DemoFiles()) {
    // The expected bytes come from another call of DemoFiles, so anything that varies between
    // calls, such as the current time, would show as a difference.
    EXPECT_TRUE(testutil::SameBytes(testutil::ReadFile(Path("a/b/" + f.name)), f.bytes)) << f.name;
    EXPECT_TRUE(testutil::SameBytes(testutil::ReadFile(Path("c/" + f.name)), f.bytes)) << f.name;
  }
  HostSettings s;
  s.systemDir = Path("a/b");
  ASSERT_TRUE(Script::Start(s, error)) << error;
  // This relies on USERBASE.DAT being the first file in the list, so a new entry must not go
  // before it.
  EXPECT_EQ(NumUsers, DemoFiles()[0].bytes.size() / UserRecordSize);
  EXPECT_EQ(+CurrentUser.Level, 65535);
}

TEST_F(DemoDirTest, NeverOverwrites) {
  std::string error;
  // A system that already holds a user base, in any letter case.
  std::filesystem::create_directory(Path("sys"));
  testutil::WriteFile(Path("sys/userbase.dat"), "keep me");
  EXPECT_FALSE(MakeDemo(Path("sys"), error));
  EXPECT_NE(error.find("already holds a user base"), std::string::npos) << error;
  EXPECT_EQ(testutil::ReadFile(Path("sys/userbase.dat")), "keep me");
  // The refusal comes before anything is made: neither another demo file nor the folder for
  // messages may appear.
  EXPECT_FALSE(std::filesystem::exists(Path("sys/TEMPLATE.PB")));
  EXPECT_FALSE(std::filesystem::exists(Path("sys/MSGS")));

  // Any other file of the demo is kept too, and nothing is written.
  std::filesystem::create_directories(Path("other/MSGS"));
  testutil::WriteFile(Path("other/MSGS/NEWUSER.VMG"), "mine");
  // Clearing the text makes sure that the name found below comes from this call and not from the
  // one before.
  error.clear();
  EXPECT_FALSE(MakeDemo(Path("other"), error));
  EXPECT_NE(error.find("NEWUSER.VMG"), std::string::npos) << error;
  EXPECT_EQ(testutil::ReadFile(Path("other/MSGS/NEWUSER.VMG")), "mine");
  // One clash deep in a subfolder has to stop the user base too, so all names must be checked
  // before the first write.
  EXPECT_FALSE(std::filesystem::exists(Path("other/USERBASE.DAT")));
}

TEST_F(DemoDirTest, ProgramRefusesAnExistingUserBase) {
  const char* bin = testutil::ProgramPath();
  if (!bin) GTEST_SKIP() << "TORVEX_BIN is not set";
  std::string cmd = std::string(bin) + " --make-demo " + Path("d") + " >" + Path("out") + " 2>" + Path("err");
  // The same command runs twice: the first run fills the directory and the second has to be
  // refused by what the first one left.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(testutil::ReadFile(Path("err")), "");
  std::string before = testutil::ReadFile(Path("d/USERBASE.DAT"));
  int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  // The shell's redirection empties the file at each run, so it holds only what the second run
  // wrote, and that must be a single line.
  std::string err = testutil::ReadFile(Path("err"));
  EXPECT_NE(err.find("already holds a user base"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_TRUE(testutil::SameUserBase(testutil::ReadFile(Path("d/USERBASE.DAT")), before));
}
