// The local console on a pseudo-terminal: raw mode and its restoring, keys
// as the terminal sends them, buffered output at the UTF-8 edge, the ways a
// run ends; and the built program run under a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "app/demo.h"
#include "harness.h"
#include "host/io/backend.h"
#include "host/io/console.h"
#include "host/services/services.h"
#include "input/keys.h"
#include "line.h"
#include "program.h"

using testutil::Drain;

namespace {

void Send(int master, const std::string& bytes) {
  ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Keeps polling until n keys came or the bound of polls ran out (each poll
// waits for input: a key, or the end of the wait for the rest of a sequence).
std::vector<uint16_t> PollKeys(size_t n) {
  std::vector<uint16_t> keys;
  for (int i = 0; i < 50 && keys.size() < n; ++i)
    if (uint16_t k = HostPollLocal()) keys.push_back(k);
  return keys;
}

[[noreturn]] void Throw() { throw std::runtime_error("uncaught"); }
void Uncaught() noexcept { Throw(); }

void NoWrite(const char*, size_t) {}
void NoFlush() {}
uint16_t NoKey() { return 0; }
int NoByte() { return -1; }
uint8_t NoRead() { return 0; }
void NoDelay(uint32_t) {}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testutil::OpenPty(master, slave));
    ASSERT_EQ(tcgetattr(slave, &before), 0);
  }
  void TearDown() override {
    ConsoleStop();
    HostUseBackend({NoWrite, NoFlush, NoKey, NoByte, NoRead, NoDelay, nullptr});
    if (master >= 0) close(master);
    close(slave);
  }
  void Start(bool utf8) {
    std::string error;
    ASSERT_TRUE(ConsoleStart(slave, slave, utf8, error)) << error;
  }
  termios Now() {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  int master = -1, slave = -1;
  termios before{};
};

}  // namespace

TEST_F(ConsoleTest, RawWhileRunningAndRestoredAfter) {
  Start(false);
  termios raw = Now();
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  HostPrint("\x03Hi");
  ConsoleStop();
  EXPECT_TRUE(SameTermios(Now(), before));
  std::string out = Drain(master, 1000);
  // The output first, then colours reset and the cursor shown, on a fresh line.
  EXPECT_EQ(out.substr(out.size() - 14), "Hi\x1b[0m\x1b[?25h\r\n") << out;
  ConsoleStop();  // a second time changes nothing
  EXPECT_EQ(Drain(master), "");
}

TEST_F(ConsoleTest, RefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string error;
  EXPECT_FALSE(ConsoleStart(fds[0], slave, false, error));
  EXPECT_NE(error.find("terminal"), std::string::npos) << error;
  EXPECT_FALSE(ConsoleStart(slave, fds[1], false, error));
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(SameTermios(Now(), before));
}

TEST_F(ConsoleTest, KeysArriveAsTheEditorsExpect) {
  Start(false);
  // Flow control, signal and line keys are plain keys while the console runs.
  Send(master, "\x1b[A\x1bOB\x1b[1~\x1b[3~q\x7f\r\x03\x11\x13\x1a\x1b[24~x");
  EXPECT_EQ(PollKeys(13), (std::vector<uint16_t>{KeyUp, KeyDown, KeyHome, KeyDelete, 'q', 8, 13, 3, 0x11, 0x13,
                                                 0x1A, 0x8600, 'x'}));
  Send(master, "\x1b");  // Escape alone comes once the wait for more is over
  EXPECT_EQ(PollKeys(1), std::vector<uint16_t>{27});
  // Nothing typed: the wait sleeps until something comes; a window change
  // wakes it, with no key.
  raise(SIGWINCH);
  EXPECT_EQ(HostPollLocal(), 0);
}

TEST_F(ConsoleTest, OutputIsBufferedUntilTheWaitForAKey) {
  Start(true);
  HostPrint("\f\x01"
            "Frame \xC9\xCD\xBB");
  EXPECT_EQ(Drain(master), "");  // nothing sent byte by byte
  Send(master, "k");
  EXPECT_EQ(HostPollLocal(), 'k');
  std::string out = Drain(master, 1000);
  EXPECT_NE(out.find("\x1b[2J\x1b[H"), std::string::npos);
  EXPECT_NE(out.find("Frame \u2554\u2550\u2557"), std::string::npos) << out;
  Send(master, "\xC3\xA9");  // typed UTF-8 comes back as CP437
  EXPECT_EQ(PollKeys(1), std::vector<uint16_t>{0x82});
}

TEST_F(ConsoleTest, DelaySendsWhatWasPrintedFirst) {
  Start(false);
  HostPrint("Please wait");
  HostDelay(1);
  // The first frame of a run repaints the terminal.
  EXPECT_EQ(Drain(master, 1000), "\x1b[0;37;40m\x1b[2J\x1b[HPlease wait");
}

TEST_F(ConsoleTest, EveryWayOutOfTheProgramRestores) {
  // Fork only (no re-run): the dying child must use this test's terminal.
  GTEST_FLAG_SET(death_test_style, "fast");
  auto start = [this] {
    std::string error;
    if (!ConsoleStart(slave, slave, false, error)) _exit(99);
  };
  EXPECT_EXIT((start(), std::exit(3)), ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(SameTermios(Now(), before)) << "exit";
  EXPECT_DEATH((start(), Uncaught()), "");
  EXPECT_TRUE(SameTermios(Now(), before)) << "uncaught exception";
  EXPECT_DEATH((start(), raise(SIGSEGV)), "");
  EXPECT_TRUE(SameTermios(Now(), before)) << "crash";
  EXPECT_DEATH((start(), std::abort()), "");
  EXPECT_TRUE(SameTermios(Now(), before)) << "abort";
  std::string out = Drain(master, 1000);
  size_t shown = 0;
  for (size_t p = out.find("\x1b[?25h"); p != std::string::npos; p = out.find("\x1b[?25h", p + 1)) ++shown;
  EXPECT_EQ(shown, 4u) << out;
}

TEST_F(ConsoleTest, RawCp437WithoutUtf8) {
  Start(false);
  HostPrint("\xC9\xCD\xBB");
  Send(master, "k");
  EXPECT_EQ(HostPollLocal(), 'k');
  EXPECT_EQ(Drain(master, 1000), "\x1b[0;37;40m\x1b[2J\x1b[H\xC9\xCD\xBB");
}

TEST_F(ConsoleTest, SignalGivesTheTerminalBackAndEndsTheRun) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Start(false);
    raise(sig);
    EXPECT_TRUE(SameTermios(Now(), before)) << sig;  // at once, not at the end of the run
    EXPECT_NE(Drain(master, 1000).find("\x1b[?25h"), std::string::npos);
    HostPrint("late output");
    EXPECT_FALSE(Script::Run([] { GetKey(); })) << sig;  // the run ends at the next wait
    EXPECT_EQ(ConsoleEndSignal(), sig);
    EXPECT_EQ(Drain(master), "");  // nothing more reaches the terminal
    ConsoleStop();
    signal(sig, SIG_DFL);
  }
}

TEST_F(ConsoleTest, HangUpEndsTheRun) {
  Start(false);
  close(master);
  master = -1;
  EXPECT_FALSE(Script::Run([] { GetKey(); }));
  EXPECT_EQ(ConsoleEndSignal(), 0);
}

TEST(ConsoleLocaleTest, Utf8ComesFromTheEnvironmentAndTheProgramKeepsC) {
  const char* had = std::getenv("LC_ALL");
  std::string keep = had ? had : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  bool utf8 = LocaleIsUtf8();
  setenv("LC_ALL", "C", 1);
  bool plain = LocaleIsUtf8();
  if (had) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
  EXPECT_FALSE(plain);
  if (setlocale(LC_CTYPE, "C.UTF-8")) {  // a machine without that locale cannot tell
    setlocale(LC_CTYPE, "C");
    EXPECT_TRUE(utf8);
  }
  EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
}

// ---- The built program under a pseudo-terminal ----

namespace {

struct Child {
  pid_t pid = -1;
  int master = -1, slave = -1;
  std::string output;
  termios before{};  // the terminal's settings as the program found them
};

Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  Child c;
  if (!testutil::OpenPty(c.master, c.slave)) return c;
  // Read before the program starts: once it runs it may be raw already.
  tcgetattr(c.slave, &c.before);
  testutil::Launch how;
  how.args = {testutil::ProgramPath()};
  how.args.insert(how.args.end(), args.begin(), args.end());
  how.in = how.out = how.err = c.slave;
  how.controllingTerminal = true;
  how.env = env;
  c.pid = testutil::StartChild(how);
  return c;  // the slave stays open here too, so its settings can be read after the end
}

// Reads the child's output until it holds text or the bound runs out.
bool WaitFor(Child& c, const std::string& text) {
  for (int i = 0; i < 100 && c.output.find(text) == std::string::npos; ++i) c.output += Drain(c.master, 100);
  return c.output.find(text) != std::string::npos;
}

// The child's wait status once it ended (bounded), reading its output meanwhile.
int WaitEnd(Child& c) {
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    c.output += Drain(c.master, 100);
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
      c.output += Drain(c.master);
      return status;
    }
  }
  kill(c.pid, SIGKILL);
  waitpid(c.pid, &status, 0);
  ADD_FAILURE() << "the program did not end; it showed:\n" << c.output;
  return status;
}

class ProgramTest : public DemoSystemFixture {
 protected:
  void TearDown() override {
    if (child.master >= 0) close(child.master);
    if (child.slave >= 0) close(child.slave);
    HostFixture::TearDown();
  }
  void Launch(const std::string& locale = "C.UTF-8") {
    env = {"LC_ALL=" + locale, "TMPDIR=" + Path("tmp")};
    child = Spawn({"--system", Path("sys")}, env);
    ASSERT_GT(child.pid, 0);
    before = child.before;
  }
  termios After() {
    termios t{};
    tcgetattr(child.slave, &t);
    return t;
  }
  Child child;
  std::vector<std::string> env;
  termios before{};
};

}  // namespace

TEST_F(ProgramTest, TitleThenQuitRestoresTheTerminal) {
  Launch();
  ASSERT_TRUE(WaitFor(child, "TORVEX")) << child.output;
  ASSERT_TRUE(WaitFor(child, "Please Select")) << child.output;
  EXPECT_NE(child.output.find("\u2500\u2500\u2500"), std::string::npos);  // the rule, as UTF-8
  // Ctrl-C is a key here, not a signal: the menu ignores it.
  Send(child.master, "\x03Q");
  int status = WaitEnd(child);
  ASSERT_TRUE(WIFEXITED(status)) << child.output;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameTermios(After(), before));
  EXPECT_NE(child.output.rfind("\x1b[0m\x1b[?25h"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
}

TEST_F(ProgramTest, RawCp437OutsideAUtf8Locale) {
  Launch("C");
  ASSERT_TRUE(WaitFor(child, "Please Select")) << child.output;
  EXPECT_NE(child.output.find("\xC4\xC4\xC4"), std::string::npos);
  EXPECT_EQ(child.output.find("\u2500"), std::string::npos);
  Send(child.master, "q");
  int status = WaitEnd(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ProgramTest, TerminatedAtTheMenuCleansUp) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    Launch();
    ASSERT_TRUE(WaitFor(child, "Please Select")) << child.output;
    EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));  // no message yet: no private directory
    kill(child.pid, sig);
    int status = WaitEnd(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_TRUE(SameTermios(After(), before)) << sig;
    EXPECT_TRUE(std::filesystem::is_empty(Path("tmp"))) << sig;
    EXPECT_TRUE(testutil::SameUserBase(testutil::ReadFile(Path("sys/USERBASE.DAT")), DemoFiles()[0].bytes));
    close(child.master);
    close(child.slave);
    child = Child{};
  }
}
