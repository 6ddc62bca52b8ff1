/*
 * Runs other programs for the tests. StartChild prepares the argument and environment arrays and
 * forks; the child goes through InChild, which lays out descriptors, session, user and limits
 * before the exec. RunChild adds the wait and reads the output files back.
 */
#include "program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/demo.h"

extern char** environ;

namespace testutil {
namespace {

// Our environment with the launch's NAME=value entries in place of ours.
std::vector<std::string> Environment(const std::vector<std::string>& set) {
  std::vector<std::string> all(set);
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // The length takes in the '=', so PATH= (5 characters) is not replaced by an entry for PATHX=.
    size_t name = eq ? size_t(eq - *e) + 1 : std::strlen(*e);
    bool replaced = false;
    for (const std::string& s : set) replaced = replaced || s.compare(0, name, *e, name) == 0;
    if (!replaced) all.emplace_back(*e);
  }
  return all;
}

// The pointers lead into strings, which must outlive the result unchanged; exec finds the end by
// the closing null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A standard descriptor of the child: ours, the file, or the default.
int Opened(int fd, const std::string& file, int flags, int fallback) {
  if (fd >= 0) return fd;
  if (!file.empty()) return open(file.c_str(), flags, 0644);
  return fallback;
}

[[noreturn]] void InChild(const Launch& how, char* const* argv, char* const* envp) {
  int in = Opened(how.in, how.inFile, O_RDONLY, -1);
  // An inFile that could not be opened ends up here too.
  if (in < 0) in = open("/dev/null", O_RDONLY);
  int out = Opened(how.out, how.outFile, O_WRONLY | O_CREAT | O_TRUNC, 1);
  int err = Opened(how.err, how.errFile, O_WRONLY | O_CREAT | O_TRUNC, 2);
  if (how.newSession || how.controllingTerminal) setsid();
  // Only a session leader can take a controlling terminal, hence setsid before this.
  if (how.controllingTerminal) ioctl(in, TIOCSCTTY, 0);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (how.door >= 0) dup2(how.door, how.doorFd);
  for (int fd : {in, out, err, how.door})  // the child holds its line on these alone
    if (fd > 2 && fd != how.doorFd) close(fd);
  // The group goes first: once root is given up, the process may no longer change it.
  if (how.user && (setgid(how.user) != 0 || setuid(how.user) != 0)) _exit(126);
  if (how.noCore) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  if (how.fileLimit != RLIM_INFINITY) {
    rlimit size{how.fileLimit, how.fileLimit};
    setrlimit(RLIMIT_FSIZE, &size);
  }
  // An ignored signal stays ignored across exec, so this choice reaches the program.
  signal(SIGXFSZ, how.ignoreFileLimit ? SIG_IGN : SIG_DFL);  // whatever the test process had
  execvpe(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

pid_t StartChild(const Launch& how) {
  // Built before the fork: allocating in the child could hang on a lock another thread held.
  std::vector<std::string> args = how.args, env = Environment(how.env);
  std::vector<char*> argv = Pointers(args), envp = Pointers(env);
  // Puts our buffered text ahead of the child's where both share an output.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) InChild(how, argv.data(), envp.data());
  return pid;
}

Ran RunChild(const Launch& how) {
  Ran r;
  pid_t pid = StartChild(how);
  int ws = 0;
  // After a failed fork or wait, status stays -1 and signal 0.
  if (pid > 0 && waitpid(pid, &ws, 0) == pid) {
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
  }
  if (!how.outFile.empty()) r.out = ReadFile(how.outFile);
  if (!how.errFile.empty()) r.err = ReadFile(how.errFile);
  return r;
}

}  // namespace testutil

void DemoSystemFixture::SetUp() {
  HostFixture::SetUp();
  const char* bin = testutil::ProgramPath();
  if (!bin) GTEST_SKIP() << "TORVEX_BIN is not set";
  program = bin;
  std::string error;
  ASSERT_TRUE(MakeDemo(Path("sys"), error)) << error;
  std::filesystem::create_directory(Path("tmp"));
}
