// The built program as a door: a stdio door on a socket pair, a DOOR32.SYS
// telnet door on an inherited socket, a telnet caller through a loopback
// listener, and the ways a caller leaves: Q Q, a hang-up mid-edit, SIGHUP,
// staying idle. Also the new command-line options.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/demo.h"
#include "app/options.h"
#include "harness.h"
#include "host/store/journal.h"
#include "host/term/telnet.h"
#include "line.h"
#include "program.h"
#include "vt.h"

using testutil::Parse;

using namespace std::string_literals;

using testutil::Drain;

namespace {

std::string Offers() {
  TelnetState s;
  std::string offers;
  TelnetStart(s, offers);
  return offers;
}

constexpr int DoorFd = 7;  // where the child finds the caller's socket

class DoorProgramTest : public DemoSystemFixture {
 protected:
  void SetUp() override {
    DemoSystemFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    userBase = testutil::ReadFile(Path("sys/USERBASE.DAT"));
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (sock >= 0) close(sock);
    HostFixture::TearDown();
  }
  // Starts the program with the caller's socket pair: on stdin and stdout
  // (stdio), or as descriptor DoorFd with stdin from /dev/null (door).
  void Launch(std::vector<std::string> args, bool stdio = true) {
    int door;
    ASSERT_TRUE(testutil::SocketPair(sock, door));
    testutil::Launch how;
    how.args = {program, "--system", Path("sys")};
    how.args.insert(how.args.end(), args.begin(), args.end());
    if (stdio) {
      how.in = how.out = door;
    } else {
      how.outFile = Path("stdout");
      how.door = door, how.doorFd = DoorFd;
    }
    how.errFile = Path("stderr");
    // The caller's bytes stay CP437 whatever the locale.
    how.env = {"LC_ALL=C.UTF-8", "TMPDIR=" + Path("tmp")};
    pid = testutil::StartChild(how);
    close(door);
    ASSERT_GT(pid, 0);
  }
  void Send(const std::string& bytes) { ASSERT_EQ(write(sock, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Reads the caller's bytes until they or the caller's screen hold text
  // (bounded): only what changed is sent, so a text on the screen need not
  // stand whole in the bytes.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 100 && !Seen(text); ++i) {
      std::string got = Drain(sock, 100);
      shown += got;
      if (utf8) screen.Feed(got);
      else screen.FeedCp437(got);
    }
    return Seen(text);
  }
  bool Seen(const std::string& text) const { return shown.find(text) != std::string::npos || screen.Has(text); }
  // The exit status once the program ended (bounded); -1 when it did not
  // exit normally.
  int WaitEnd() {
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      shown += Drain(sock, 50);
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20000);  // a closed socket does not make Drain wait
    }
    ADD_FAILURE() << "the program did not end; it showed:\n" << shown;
    return -1;
  }
  void HangUp() {
    close(sock);
    sock = -1;
  }
  std::string Name(int record) {
    UserRecord r{};
    std::memcpy(&r, userBase.data() + record * UserRecordSize, UserRecordSize);
    return FieldText(r.Name);
  }
  std::string DoorFile(int commType, int handle, int position, const std::string& level = "100") {
    return std::to_string(commType) + "\r\n" + std::to_string(handle) + "\r\n38400\r\nTest BBS\r\n" +
           std::to_string(position) + "\r\nKaren Whitfield\r\nKaz\r\n" + level + "\r\n60\r\n1\r\n3\r\n";
  }

  std::string userBase, shown;
  vt::Terminal screen{80, 25};  // the caller's terminal
  bool utf8 = false;            // it takes UTF-8, not raw CP437
  pid_t pid = -1;
  int sock = -1;
};

}  // namespace

TEST_F(DoorProgramTest, StdioDoorShowsCp437AndTakesCursorKeys) {
  Launch({"--remote", "stdio"});
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  EXPECT_NE(shown.find("TORVEX"), std::string::npos);
  EXPECT_NE(shown.find("\xC4\xC4\xC4"), std::string::npos);  // the rule as CP437 bytes
  EXPECT_EQ(shown.find("\u2500"), std::string::npos);
  EXPECT_EQ(shown.find("\xff\xfb"), std::string::npos);  // no telnet unless asked
  Send("u");
  ASSERT_TRUE(WaitFor("User Name.. " + Name(0))) << shown;
  EXPECT_NE(shown.find("\xCD\xCD\xCD"), std::string::npos);  // the page's frame, as CP437 bytes
  EXPECT_EQ(screen.RowText(1).substr(1, 2), "\xC9\xB5") << screen.Dump();
  shown.clear();
  Send("\x1b[C");
  ASSERT_TRUE(WaitFor("User Name.. " + Name(1))) << shown;
  shown.clear();
  Send("\x1b[D");
  ASSERT_TRUE(WaitFor("User Name.. " + Name(0))) << shown;
  shown.clear();
  Send("q");
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  Send("Q");
  EXPECT_EQ(WaitEnd(), 0);
  EXPECT_TRUE(testutil::SameUserBase(testutil::ReadFile(Path("sys/USERBASE.DAT")), userBase));
  EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
}

TEST_F(DoorProgramTest, HangUpMidEditEndsPromptlyAndKeepsWhatWasSaved) {
  utf8 = true;
  Launch({"--remote", "stdio", "--remote-charset", "utf8"});
  ASSERT_TRUE(WaitFor("\u2500\u2500\u2500")) << shown;  // the caller wanted UTF-8
  Send("u\r");
  ASSERT_TRUE(WaitFor("Enter New Name")) << shown;
  Send("\x1b[KX\r");  // End, X: the name gets an X at its end
  // Right leaves the record: Save or Cancel; S stores it.
  Send("\x1b[C");
  ASSERT_TRUE(WaitFor("ave Current Record")) << shown;
  Send("s");
  ASSERT_TRUE(WaitFor("User Name.. " + Name(1))) << shown;
  shown.clear();
  Send("\r");
  ASSERT_TRUE(WaitFor("Enter New Name")) << shown;
  Send("abc");
  ASSERT_TRUE(WaitFor("c" + Name(1))) << shown;
  HangUp();  // the field box is open
  EXPECT_EQ(WaitEnd(), 0);
  std::string after = testutil::ReadFile(Path("sys/USERBASE.DAT"));
  ASSERT_EQ(after.size(), userBase.size());
  UserRecord first{};
  std::memcpy(&first, after.data(), UserRecordSize);
  EXPECT_EQ(FieldText(first.Name), Name(0) + "X");                           // saved before: stays saved
  EXPECT_EQ(after.substr(UserRecordSize), userBase.substr(UserRecordSize));  // the rest as it was
  EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
  // The save's journal entry names the Unix user and the caller (record 1).
  std::vector<uint32_t> ids = JournalIds(Path("sys/"));
  ASSERT_EQ(ids.size(), 1u);
  JournalEntry e;
  std::string error;
  ASSERT_TRUE(JournalLoad(Path("sys/"), ids[0], e, error)) << error;
  EXPECT_STREQ(e.head.Command, "save");
  EXPECT_TRUE(e.info.known);
  EXPECT_EQ(e.info.caller, 0);
  EXPECT_EQ(e.info.uid, uint32_t(getuid()));
  EXPECT_EQ(e.info.user, JournalRunner().user);
  EXPECT_TRUE(e.info.reason.empty());
}

TEST_F(DoorProgramTest, Door32TelnetOnAnInheritedSocket) {
  testutil::WriteFile(Path("door32.sys"), DoorFile(2, DoorFd, 3));
  Launch({"--door32", Path("DOOR32.SYS")}, false);
  // Telnet is spoken: our offers come first.
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  EXPECT_EQ(shown.rfind(Offers(), 0), 0u) << shown;
  Send("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfd\x00\xff\xfb\x00"s);  // the client agrees
  Send("U");
  // Line 5 made record 3 the caller's: the editor opens on it.
  ASSERT_TRUE(WaitFor("User Name.. " + Name(2))) << shown;
  Send("q");
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  Send("q");
  EXPECT_EQ(WaitEnd(), 0);
  EXPECT_EQ(testutil::ReadFile(Path("stdout")), "");  // nobody local: nothing on stdout
  EXPECT_EQ(testutil::ReadFile(Path("stderr")), "");
}

// Record numbers on the command line count from 1, as on the screens and
// on line 5 of DOOR32.SYS; --user wins over the drop file.
TEST_F(DoorProgramTest, RecordNumbersCountFromOne) {
  testutil::WriteFile(Path("door32.sys"), DoorFile(2, DoorFd, 3));
  struct Case {
    std::vector<std::string> args;
    bool stdio;
    int record;  // from 0
  };
  const Case cases[] = {
      {{"--remote", "stdio", "--user", "1"}, true, 0},
      {{"--remote", "stdio", "--user", "6"}, true, 5},
      {{"--remote", "stdio", "--user", "6", "--start", "1"}, true, 0},
      {{"--remote", "stdio", "--start", "40"}, true, 39},
      {{"--door32", Path("door32.sys"), "--user", "2"}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    shown.clear();
    Launch(c.args, c.stdio);
    ASSERT_TRUE(WaitFor("Please Select")) << shown;
    Send("U");
    ASSERT_TRUE(WaitFor("User Name.. " + Name(c.record))) << shown;
    EXPECT_NE(shown.find("Record " + std::to_string(c.record + 1) + "/40"), std::string::npos) << shown;
    Send("q");
    ASSERT_TRUE(WaitFor("Please Select")) << shown;
    Send("q");
    EXPECT_EQ(WaitEnd(), 0);
    HangUp();
  }
}

TEST_F(DoorProgramTest, BadDropFileIsRefusedBeforeAnythingIsShown) {
  struct Case {
    const char* name;
    std::string file;
    std::string says;
  };
  std::string path = Path("DOOR32.SYS");
  // clang-format off
  const Case cases[] = {
      {"short", "2\r\n7\r\n", path + " line 3: missing"},
      {"not a socket", DoorFile(2, 2, 1), path + " line 2: descriptor 2 is not a stream socket"},
      {"user beyond the base", DoorFile(2, DoorFd, 500), path + " line 5: the user record position 500 is beyond"},
  };
  // clang-format on
  for (const Case& c : cases) {
    testutil::WriteFile(path, c.file);
    shown.clear();
    Launch({"--door32", path}, false);
    EXPECT_EQ(WaitEnd(), 1) << c.name;
    std::string err = testutil::ReadFile(Path("stderr"));
    EXPECT_EQ(err.rfind("torvex: " + c.says, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(shown, "") << c.name;
    close(sock);
    sock = -1;
  }
  std::filesystem::remove(path);
  Launch({"--door32", path}, false);
  EXPECT_EQ(WaitEnd(), 4);  // a file that cannot be read
  EXPECT_NE(testutil::ReadFile(Path("stderr")).find("cannot read the drop file " + path), std::string::npos);
}

// A co-sysop's door: line 8 gives Karen (level 60000 in her record) level
// 100 for this session, so her own record and the sysop's are only shown.
TEST_F(DoorProgramTest, CappedCallerTakesHisLevelFromLineEight) {
  testutil::WriteFile(Path("door32.sys"), DoorFile(2, DoorFd, 2));
  Launch({"--door32", Path("door32.sys"), "--caller-cap", "--min-level", "100"}, false);
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  Send("U");
  ASSERT_TRUE(WaitFor("User Name.. " + Name(1))) << shown;
  ASSERT_TRUE(WaitFor("ABOVE YOUR LEVEL")) << screen.Dump();
  Send("\r");
  ASSERT_TRUE(WaitFor("the record is shown read only.")) << screen.Dump();
  Send(" ");
  Send("\x1b[C");  // Juergen, level 50: his to change
  ASSERT_TRUE(WaitFor("Record 3/40")) << screen.Dump();
  EXPECT_FALSE(screen.Has("ABOVE YOUR LEVEL")) << screen.Dump();
  Send("q");
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  Send("q");
  EXPECT_EQ(WaitEnd(), 0);
  EXPECT_EQ(testutil::ReadFile(Path("sys/USERBASE.DAT")), userBase);
  EXPECT_EQ(testutil::ReadFile(Path("stderr")), "");
}

// A caller below --min-level, or a capped door whose line 8 is no level,
// is refused with one line before anything is shown.
TEST_F(DoorProgramTest, CallerBelowTheLeastLevelIsRefusedBeforeAnythingIsShown) {
  struct Case {
    std::string level;  // line 8
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  std::string path = Path("door32.sys");
  const Case cases[] = {
      {"100", {"--min-level", "101"}, 3, "the caller's level 100 is below --min-level 101: the door is refused"},
      {"65535", {"--min-level", "60001"}, 3, "the caller's level 60000 is below --min-level 60001"},
      {"x", {"--caller-cap"}, 1, path + " line 8: the security level must be a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    testutil::WriteFile(path, DoorFile(2, DoorFd, 2, c.level));
    std::vector<std::string> args = {"--door32", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    shown.clear();
    Launch(args, false);
    EXPECT_EQ(WaitEnd(), c.status);
    std::string err = testutil::ReadFile(Path("stderr"));
    EXPECT_EQ(err.rfind("torvex: " + c.says, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(shown, "");
    HangUp();
  }
  // Without the cap line 8 is not read: a run as before.
  testutil::WriteFile(path, DoorFile(2, DoorFd, 2, "x"));
  Launch({"--door32", path}, false);
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  Send("q");
  EXPECT_EQ(WaitEnd(), 0);
}

TEST_F(DoorProgramTest, SighupIsAHangUp) {
  Launch({"--remote", "stdio"});
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  Send("u");
  ASSERT_TRUE(WaitFor("User Name..")) << shown;
  kill(pid, SIGHUP);
  EXPECT_EQ(WaitEnd(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
}

TEST_F(DoorProgramTest, IdleCallerIsToldAndTheRunEnds) {
  Launch({"--remote", "stdio", "--idle-minutes", "0.005"});  // 0.3 seconds
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  EXPECT_EQ(WaitEnd(), 0);
  EXPECT_NE(shown.find("No key was pressed for 1 second: the session ends."), std::string::npos) << shown;
}

// A real telnet connection: a listener on the loopback address runs the
// program for each caller, as a BBS's telnet server would.
TEST_F(DoorProgramTest, TelnetCallerThroughALoopbackListener) {
  if (system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
  // A free port: bound once by us, then let go for the listener.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(probe);
  std::string exec = "EXEC:" + program + " --system " + Path("sys") + " --remote stdio --telnet";
  testutil::Launch listener;
  listener.args = {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", exec};
  listener.outFile = "/dev/null";
  listener.env = {"TMPDIR=" + Path("tmp")};
  pid = testutil::StartChild(listener);
  for (int i = 0; i < 100 && sock < 0; ++i) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      sock = s;
    } else {
      close(s);
      usleep(50000);
    }
  }
  ASSERT_GE(sock, 0) << "the listener did not come up";
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  EXPECT_EQ(shown.rfind(Offers(), 0), 0u);
  // The window size is asked for; the client's report of 80x24 is followed.
  ASSERT_TRUE(WaitFor("\xff\xfd\x1f"s)) << shown;
  Send("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s);
  Send("u");
  ASSERT_TRUE(WaitFor("User Name.. " + Name(0))) << shown;
  EXPECT_EQ(shown.find("\xff\xfe\x1f"s), std::string::npos);  // not turned down
  Send("\x1b[Cq");
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  Send("Q");
  // The program ends and the listener with it: the connection closes.
  EXPECT_EQ(WaitEnd(), 0);
  EXPECT_TRUE(testutil::SameUserBase(testutil::ReadFile(Path("sys/USERBASE.DAT")), userBase));
}

// ---- The command line ----

TEST(RemoteOptionsTest, DoorOptions) {
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({"--system", "/s"}, o, error)) << error;
  EXPECT_FALSE(o.remoteStdio || o.telnet || o.remoteUtf8 || o.userGiven);
  EXPECT_TRUE(o.door32.empty());
  EXPECT_EQ(o.idleMs, -1);
  ASSERT_TRUE(Parse({"--system", "/s", "--remote", "stdio", "--telnet", "--remote-charset=utf8", "--idle-minutes",
                     "2", "--user", "1"},
                    o, error))
      << error;
  EXPECT_TRUE(o.remoteStdio && o.telnet && o.remoteUtf8 && o.userGiven);
  EXPECT_EQ(o.idleMs, 120000);
  EXPECT_EQ(o.remoteKeys, "");  // not given: the charset or the terminal type decides
  for (const char* keys : {"bbs", "vt"}) {
    ASSERT_TRUE(Parse({"--system", "/s", "--remote", "stdio", "--remote-keys", keys}, o, error)) << error;
    EXPECT_EQ(o.remoteKeys, keys);
  }
  ASSERT_TRUE(Parse({"--system", "/s", "--door32", "/bbs/door32.sys", "--remote-charset", "cp437"}, o, error));
  EXPECT_EQ(o.door32, "/bbs/door32.sys");
  EXPECT_FALSE(o.remoteUtf8);
  EXPECT_FALSE(o.settings.callerCap);
  EXPECT_EQ(o.settings.minLevel, -1);
  ASSERT_TRUE(Parse({"--system", "/s", "--caller-cap", "--min-level=65535"}, o, error)) << error;
  EXPECT_TRUE(o.settings.callerCap);
  EXPECT_EQ(o.settings.minLevel, 65535);
  struct Minutes {
    std::string text;
    int64_t ms;
  };
  for (const Minutes& m : {Minutes{"0", 0},
                           {"10", 600000},
                           {"0.5", 30000},
                           {".25", 15000},
                           {"0.005", 300},
                           {"0.0001", 1},
                           {"71582", 4294920000}}) {
    ASSERT_TRUE(Parse({"--system", "/s", "--idle-minutes", m.text}, o, error)) << m.text << ": " << error;
    EXPECT_EQ(o.idleMs, m.ms) << m.text;
  }
}

TEST(RemoteOptionsTest, BadDoorOptionsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // clang-format off
  const Case cases[] = {
      {{"--remote", "tcp"}, "--remote takes 'stdio', not 'tcp'"},
      {{"--remote-charset", "latin1"}, "--remote-charset takes cp437 or utf8, not 'latin1'"},
      {{"--remote-keys", "ansi"}, "--remote-keys takes bbs or vt, not 'ansi'"},
      {{"--remote", "stdio", "--door32", "d"}, "--remote and --door32 cannot be used together"},
      {{"--telnet"}, "--telnet needs --remote stdio or --door32"},
      {{"--idle-minutes", "-1"}, "--idle-minutes needs a number of minutes, not '-1'"},
      {{"--idle-minutes", "1."}, "--idle-minutes needs a number of minutes, not '1.'"},
      {{"--idle-minutes", "."}, "--idle-minutes needs a number of minutes, not '.'"},
      {{"--idle-minutes", "71583"}, "--idle-minutes 71583 is too large"},
      {{"--door32"}, "--door32 needs a value"},
      {{"--min-level", "x"}, "--min-level needs a number, not 'x'"},
      {{"--min-level", "65536"}, "--min-level 65536 is too large: levels reach 65535"},
      {{"--caller-cap", "list"}, "--caller-cap and --min-level limit a run of the editor, not the command list"},
      {{"--min-level", "5", "show", "1"}, "--caller-cap and --min-level limit a run of the editor, not the command show"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--system", "/s"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Options o;
    std::string error;
    EXPECT_FALSE(Parse(args, o, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(RemoteOptionsTest, HelpListsTheDoorOptions) {
  for (const char* opt : {"--remote stdio", "--door32 FILE", "--telnet", "--remote-charset cp437|utf8",
                          "--remote-keys bbs|vt", "--idle-minutes N", "0.05", "--caller-cap", "--min-level N"})
    EXPECT_NE(std::string(UsageText).find(opt), std::string::npos) << opt;
}
