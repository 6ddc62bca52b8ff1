// The host program's command line: parsing, the host variables it sets, and
// bad start-up input refused by the built program with one line and nothing
// written.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/options.h"
#include "formats/version.h"
#include "harness.h"
#include "host/services/services.h"
#include "program.h"

using testutil::Parse;

namespace {

using testutil::Ran;

// Runs the built program with its input from /dev/null.
Ran RunProgram(const std::string& bin, const std::vector<std::string>& args, const std::string& scratch) {
  // The program's own path goes in as the first argument, where a program expects its name, and
  // the caller's arguments follow in order. Output and errors go to separate files under scratch,
  // so a test can tell which of the two streams a text came out on.
  testutil::Launch how;
  how.args = {bin};
  how.args.insert(how.args.end(), args.begin(), args.end());
  how.outFile = scratch + "/stdout", how.errFile = scratch + "/stderr";
  return testutil::RunChild(how);
}

}  // namespace

TEST(OptionsTest, DefaultsAndEveryOption) {
  // One Options is carried through the whole test, so each later Parse is handed what the one
  // before it left there.
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({"--system", "/bbs"}, o, error)) << error;
  EXPECT_EQ(o.settings.systemDir, "/bbs");
  EXPECT_EQ(o.settings.user, 0);
  // -1 stands for no --start given. It can't be mistaken for a typed record: a typed N is kept as
  // N - 1 and 0 is refused, so the smallest kept value is 0.
  EXPECT_EQ(o.settings.start, -1);
  EXPECT_EQ(o.settings.nodes, 4);
  EXPECT_TRUE(o.settings.msgPath.empty() && o.settings.tmpPath.empty() && o.settings.msgBase.empty());
  EXPECT_EQ(o.settings.remoteLink, 0u);
  EXPECT_FALSE(o.help);
  EXPECT_TRUE(o.makeDemo.empty());

  // Both ways of giving a value, --name value and --name=value, are mixed in one command line, so
  // neither may swallow the argument after it.
  ASSERT_TRUE(Parse({"--system=/s", "--user", "7", "--start=12", "--nodes", "16", "--msgpath", "/m", "--msgbase=/b",
                     "--tmppath", "/t"},
                    o, error))
      << error;
  EXPECT_EQ(o.settings.systemDir, "/s");
  EXPECT_EQ(o.settings.user, 6);  // typed from 1, kept from 0
  EXPECT_EQ(o.settings.start, 11);
  EXPECT_EQ(o.settings.nodes, 16);
  EXPECT_EQ(o.settings.msgPath, "/m");
  EXPECT_EQ(o.settings.msgBase, "/b");
  EXPECT_EQ(o.settings.tmpPath, "/t");

  // None of the three command lines from here on names a system directory, yet they are accepted,
  // while --user 1 by itself is refused for the lack of one.
  ASSERT_TRUE(Parse({"--make-demo", "demo"}, o, error)) << error;
  EXPECT_EQ(o.makeDemo, "demo");
  ASSERT_TRUE(Parse({"--help"}, o, error)) << error;
  EXPECT_TRUE(o.help);
  ASSERT_TRUE(Parse({"--version"}, o, error)) << error;
  EXPECT_TRUE(o.version);
}

TEST(OptionsTest, BadArgumentsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    // The whole message, compared for equality and not just searched for, so a change of wording
    // in the parser has to be made here too.
    std::string error;
  };
  // clang-format off
  const Case cases[] = {
      {{"--system", "/s", "--frobnicate"}, "unknown option '--frobnicate' (see torvex --help)"},
      {{"--system", "/s", "--user", "abc"}, "--user needs a number, not 'abc'"},
      {{"--system", "/s", "--start", "-1"}, "--start needs a number, not '-1'"},
      {{"--system", "/s", "--nodes", "4x"}, "--nodes needs a number, not '4x'"},
      {{"--system", "/s", "--user", "12345678901"}, "--user 12345678901 is too large"},
      {{"--system", "/s", "--user", "0"}, "--user 0 is no record: records count from 1"},
      {{"--system", "/s", "--start=0"}, "--start 0 is no record: records count from 1"},
      {{"--system", "/s", "--user"}, "--user needs a value"},
      {{"--system="}, "--system needs a value"},
      {{"--system", "/s", "extra"}, "unexpected argument 'extra' (see torvex --help)"},
      {{"--user", "1"}, "no system directory given: use --system DIR (see torvex --help)"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Options and message are new for each case, so text left by an earlier refusal can't make a
    // later one pass.
    Options o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, o, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(OptionsTest, HelpListsEveryOption) {
  for (const char* opt : {"--system DIR", "--user N", "--start N", "--nodes N", "--msgpath DIR", "--msgbase DIR",
                          "--tmppath DIR", "--make-demo DIR", "--version", "--help"})
    EXPECT_NE(std::string(UsageText).find(opt), std::string::npos) << opt;
}

class OptionsHostTest : public HostFixture {};

TEST_F(OptionsHostTest, OptionsFillTheHostVariables) {
  // The names count from 0 as the records do: --user 4 is kept as 3 and must therefore pick User
  // 3, the fourth of the five.
  std::vector<UserRecord> users;
  for (int i = 0; i < 5; ++i) users.push_back(testutil::MakeUser(i, "User " + std::to_string(i)));
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({"--system", dir, "--user", "4"}, o, error)) << error;
  StartWith(users, o.settings);
  // The directory is given without a closing slash here and with one in the second run below; both
  // must come out with exactly one.
  EXPECT_EQ(SystemPath, dir + "/");
  EXPECT_EQ(FieldText(CurrentUser.Name), "User 3");
  EXPECT_EQ(StartRecord, 3);  // the caller's own record
  EXPECT_EQ(NumUsers, 5);
  EXPECT_EQ(HostMsgFilePath(), dir + "/MSGS/");
  EXPECT_EQ(HostNumNodes(), 4);
  EXPECT_EQ(HostMsgBase, dir + "/MSGBASE/");
  EXPECT_EQ(RemoteLink, 0u);
  // A copy, because the path is looked at again after Script::Stop has ended the run.
  std::string tmp = MsgTmpPath;
  ASSERT_EQ(tmp.back(), '/');
  EXPECT_FALSE(std::filesystem::exists(tmp));  // made when a message is first written
  ASSERT_TRUE(HostMakeMsgTmp());
  EXPECT_TRUE(std::filesystem::is_directory(tmp));
  // Only the read, write and search bits are compared: the owner has all three (octal 700), group
  // and others have none.
  EXPECT_EQ(std::filesystem::status(tmp).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  Script::Stop();
  EXPECT_FALSE(std::filesystem::exists(tmp));  // the run's private directory is gone

  // The directory for --tmppath is made beforehand, since the option expects one that exists; the
  // start-up cases below have a missing one refused.
  std::filesystem::create_directory(dir + "/tmp");
  ASSERT_TRUE(Parse({"--system", dir + "/", "--start", "5", "--nodes", "9", "--msgpath", "/bbs/vmg", "--msgbase",
                     "/bbs/base", "--tmppath", dir + "/tmp"},
                    o, error))
      << error;
  // No --user is typed this time, so the caller is record 0 again although the same Options held 3
  // before. --start 5 is kept as 4 and now differs from the caller's record, which shows that the
  // two are set apart.
  StartWith(users, o.settings);
  EXPECT_EQ(SystemPath, dir + "/");
  EXPECT_EQ(FieldText(CurrentUser.Name), "User 0");
  EXPECT_EQ(StartRecord, 4);
  EXPECT_EQ(HostMsgFilePath(), "/bbs/vmg/");
  EXPECT_EQ(HostNumNodes(), 9);
  EXPECT_EQ(HostMsgBase, "/bbs/base/");
  EXPECT_EQ(MsgTmpPath, dir + "/tmp/");
  Script::Stop();
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/tmp"));  // a given directory stays
}

// The built program refuses bad start-up input before it touches anything.
class StartupTest : public HostFixture {
 protected:
  // GTEST_SKIP in SetUp also keeps the test body from running, so program is set whenever a body
  // uses it. sys is the system directory, scratch takes the captured output and tmp serves as
  // TMPDIR. Scratch has to stay apart from tmp, since a test demands that tmp is empty after a
  // run.
  void SetUp() override {
    HostFixture::SetUp();
    const char* bin = testutil::ProgramPath();
    if (!bin) GTEST_SKIP() << "TORVEX_BIN is not set";
    program = bin;
    std::filesystem::create_directory(Path("sys"));
    std::filesystem::create_directory(Path("scratch"));
    std::filesystem::create_directory(Path("tmp"));
    std::string bytes;
    for (int i = 0; i < 3; ++i) {
      UserRecord u = testutil::MakeUser(i, "User " + std::to_string(i));
      // The user base is the records' raw bytes end to end with no header, so its length is three
      // times the record size.
      bytes.append(reinterpret_cast<const char*>(&u), sizeof u);
    }
    userBase = bytes;
    testutil::WriteFile(Path("sys/USERBASE.DAT"), userBase);
  }
  Ran Run(std::vector<std::string> args) {
    // Set in this process for the child to inherit, so that its temporary directories land in tmp,
    // where a test can look for leftovers. The variable is removed after the run to keep it from
    // later tests in this process.
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    Ran r = RunProgram(program, args, Path("scratch"));
    unsetenv("TMPDIR");
    return r;
  }
  std::string program;
  std::string userBase;
};

TEST_F(StartupTest, BadInputGetsOneLineAndNothingIsWritten) {
  std::string sys = Path("sys");
  struct Case {
    std::vector<std::string> args;
    std::string bytes;  // USERBASE.DAT for the run
    std::string says;
  };
  // Three whole records and three bytes more: 3 * 1331 + 3 = 3996, which 1331 doesn't divide.
  std::string ragged = userBase + "xyz";
  // clang-format off
  const Case cases[] = {
      {{"--system", Path("nowhere")}, userBase, "system directory not found: " + Path("nowhere")},
      {{"--system", sys}, "", "holds no user records"},
      {{"--system", sys}, ragged, "is not a multiple of 1331"},
      {{"--system", sys, "--user", "4"}, userBase, "--user 4 is outside the user base (records 1 to 3)"},
      {{"--system", sys, "--start", "7"}, userBase, "--start 7 is outside the user base (records 1 to 3)"},
      {{"--system", sys, "--user", "0"}, userBase, "--user 0 is no record: records count from 1"},
      {{"--system", sys, "--bogus"}, userBase, "unknown option '--bogus'"},
      {{"--system", sys, "--user", "one"}, userBase, "--user needs a number, not 'one'"},
      {{"--system", sys, "--tmppath", Path("none")}, userBase, "--tmppath directory not found"},
      // Good input, but no terminal to run on.
      {{"--system", sys}, userBase, "needs a terminal"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Written anew for each case, as the rows want different contents and an earlier run must not
    // decide what a later one finds.
    testutil::WriteFile(Path("sys/USERBASE.DAT"), c.bytes);
    Ran r = Run(c.args);
    EXPECT_GT(r.status, 0) << c.says;
    // rfind with position 0 can match only at the very start, so this asks for the prefix and not
    // for the word somewhere in the text.
    EXPECT_EQ(r.err.rfind("torvex: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Exactly one line break in the whole error output: a second line fails, and so does a message
    // that lacks its line end.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(testutil::SameUserBase(testutil::ReadFile(Path("sys/USERBASE.DAT")), c.bytes))
        << "the user base was changed: " << c.says;
    EXPECT_TRUE(std::filesystem::is_empty(Path("tmp"))) << "a private directory was left: " << c.says;
  }
}

TEST_F(StartupTest, MissingUserFileIsNamed) {
  std::filesystem::remove(Path("sys/USERBASE.DAT"));
  Ran r = Run({"--system", Path("sys")});
  EXPECT_GT(r.status, 0);
  EXPECT_NE(r.err.find("USERBASE.DAT"), std::string::npos) << r.err;
  // The attempt to open the missing file must not create it.
  EXPECT_FALSE(std::filesystem::exists(Path("sys/USERBASE.DAT")));
}

// One version everywhere: the header, the build (package, man page) and the program.
TEST_F(StartupTest, VersionGoesToStandardOutput) {
  EXPECT_STREQ(TorvexVersion, TORVEX_BUILD_VERSION);
  // The closing dot keeps a minor number from matching the start of a longer one: "1.2." is no
  // prefix of "1.20.3".
  std::string majorMinor = std::to_string(TorvexVersionMajor) + "." + std::to_string(TorvexVersionMinor) + ".";
  EXPECT_EQ(std::string(TorvexVersion).rfind(majorMinor, 0), 0u) << "the title screen shows another version";
  // The second command line adds a system directory that isn't meant to exist: --version has to be
  // answered before that directory is checked.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--version"}, {"--system", "/nowhere", "--version"}}) {
    Ran r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("torvex ") + TorvexVersion + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(StartupTest, HelpGoesToStandardOutput) {
  Ran r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, UsageText);
  EXPECT_EQ(r.err, "");
}
