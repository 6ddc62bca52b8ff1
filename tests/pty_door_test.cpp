// The built program as a stdio door on a pseudo-terminal, as a BBS starts
// it through a pty: the caller's keys come one by one, unechoed and without
// Enter, lines end CR LF once, and the pty is left as it was found on every
// way the run ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/demo.h"
#include "harness.h"
#include "line.h"
#include "program.h"
#include "vt.h"

using testutil::Drain;

namespace {

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

class PtyDoorTest : public DemoSystemFixture {
 protected:
  void TearDown() override {
    End();
    HostFixture::TearDown();
  }
  void End() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    master = slave = -1;
  }
  // The door on a fresh pty (its standard input and output), as a BBS's
  // door runner would start it; asUser: the user the program runs as.
  void Launch(std::vector<std::string> args, uid_t asUser = 0) {
    End();
    shown.clear();
    screen = std::make_unique<vt::Terminal>(80, 25);
    ASSERT_TRUE(testutil::OpenPty(master, slave));
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    testutil::Launch how;
    how.args = {testutil::ProgramPath(), "--system", Path("sys"), "--remote", "stdio"};
    how.args.insert(how.args.end(), args.begin(), args.end());
    how.in = how.out = slave;
    how.errFile = Path("stderr");
    how.newSession = true;
    how.user = asUser;
    how.env = {"LC_ALL=C.UTF-8", "TMPDIR=" + Path("tmp")};
    pid = testutil::StartChild(how);
    ASSERT_GT(pid, 0);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // The raw stream, or what the terminal shows: the door sends only what changed.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 100 && !Seen(text); ++i) {
      std::string got = Drain(master, 100);
      shown += got;
      screen->FeedCp437(got);
    }
    return Seen(text);
  }
  bool Seen(const std::string& text) const {
    return shown.find(text) != std::string::npos || (screen && screen->Has(text));
  }
  std::unique_ptr<vt::Terminal> screen;
  // The wait status once the program ended (bounded).
  int WaitEnd() {
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      shown += Drain(master, 50);
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return status;
      }
    }
    ADD_FAILURE() << "the program did not end; it showed:\n" << shown;
    return -1;
  }
  termios After() {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  pid_t pid = -1;
  int master = -1, slave = -1;
  termios before{};
  std::string shown;
};

bool Exited(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool Killed(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

}  // namespace

TEST_F(PtyDoorTest, KeysComeOneByOneUnechoedAndLinesEndOnce) {
  Launch({});
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  // Raw while the door runs.
  termios raw = After();
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
  // A key the menu ignores: nothing comes back, not even its echo.
  Send("x");
  EXPECT_EQ(Drain(master, 300), "");
  // A command key without Enter is taken at once; so is a cursor key.
  Send("u");
  ASSERT_TRUE(WaitFor("User Name..")) << shown;
  Send("\x1b[C");
  ASSERT_TRUE(WaitFor("Record 2/")) << shown;
  Send("q");
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  Send("Q");
  EXPECT_TRUE(Exited(WaitEnd(), 0));
  EXPECT_NE(shown.find("\r\n"), std::string::npos);
  EXPECT_EQ(shown.find("\r\r\n"), std::string::npos);
  EXPECT_EQ(shown.find("^["), std::string::npos);  // no echo of ESC anywhere
  EXPECT_TRUE(SameTermios(After(), before));
}

TEST_F(PtyDoorTest, ThePtyIsGivenBackOnEveryEnd) {
  struct Case {
    const char* name;
    std::string keys;  // sent at the menu
    int signal;        // then sent to the door; 0: none
    int exitCode;      // -1: the door dies of the signal; -2: of it or, under a sanitizer that reports
                       // crashes itself, with a failure status
    std::vector<std::string> args = {};
  };
  // clang-format off
  const Case cases[] = {
      {"quit", "Q", 0, 0},
      {"hang-up (SIGHUP)", "", SIGHUP, 0},
      {"SIGTERM", "", SIGTERM, -1},
      {"SIGINT", "", SIGINT, -1},
      {"crash", "u", SIGSEGV, -2},
      {"idle limit", "", 0, 0, {"--idle-minutes", "0.005"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Launch(c.args);
    ASSERT_TRUE(WaitFor("Please Select")) << c.name << ": " << shown;
    Send(c.keys);
    if (c.signal) kill(pid, c.signal);
    int status = WaitEnd();
    bool failed = Killed(status, c.signal) || (c.exitCode == -2 && WIFEXITED(status) && WEXITSTATUS(status) != 0);
    EXPECT_TRUE(c.exitCode >= 0 ? Exited(status, c.exitCode) : failed) << c.name << ": status " << status;
    EXPECT_TRUE(SameTermios(After(), before)) << c.name;
  }
}

// A data file the door may not open ends the run with the fatal message.
// Root opens any file, so the door runs as an ordinary user.
TEST_F(PtyDoorTest, FatalErrorGivesThePtyBack) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
  chmod(dir.c_str(), 0777);
  chmod(Path("sys/FLAGDESC.PB").c_str(), 0);
  Launch({}, 65534);
  ASSERT_TRUE(WaitFor("Please Select")) << shown << testutil::ReadFile(Path("stderr"));
  Send("u");
  ASSERT_TRUE(WaitFor("User Name..")) << shown;
  Send("e");
  ASSERT_TRUE(WaitFor("Fatal error opening")) << shown;
  Send("\r");
  EXPECT_TRUE(Exited(WaitEnd(), 4));  // a fatal file error is no normal end
  EXPECT_TRUE(SameTermios(After(), before));
}
