// The bytes a remote caller gets for one visit over the demo: the program
// runs as a stdio door on a socket pair (raw CP437, no telnet), the visit's
// keys are sent step by step, and the bytes each step brings are counted,
// side by side with the output as printed (what a full redraw sends), which
// the scripted host gives for the same keys.
//
//   wire_bench PROGRAM
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/demo.h"
#include "editor/editor.h"
#include "host/host.h"
#include "script.h"

namespace {

struct StepDef {
  const char* name;
  const char* keys;  // as an ANSI-BBS terminal sends them
  int target;        // most bytes allowed; 0: none set
};

// clang-format off
const StepDef Steps[] = {
    {"first page after the menu", "U", 2961},
    {"marker down", "\x1b[B", 26},
    {"next record (Right)", "\x1b[C", 700},
    {"Enter: a text box opens", "\r", 0},
    {"Enter, nothing typed: the box closes", "\r", 350},
    {"page 2 from page 1", "N", 3077},
    {"page 3", "N", 0},
    {"previous page", "P", 0},
    {"page 1", "1", 0},
    {"next record", "\x1b[C", 0},
    {"next record", "\x1b[C", 0},
    {"previous record", "\x1b[D", 0},
    {"marker down", "\x1b[B", 0},
    {"Enter: a text box opens", "\r", 0},
    {"End, X typed", "\x1b[KX", 0},
    {"Enter: the box closes, changed", "\r", 0},
    {"Right: Save or Cancel?", "\x1b[C", 0},
    {"S: saved, the next record", "S", 0},
    {"marker up", "\x1b[A", 0},
    {"Q: back to the menu", "Q", 0},
};
// clang-format on
constexpr int StepCount = int(sizeof Steps / sizeof Steps[0]);

std::string FreshDemo(const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::string error;
  if (!MakeDemo(dir, error)) {
    fprintf(stderr, "%s\n", error.c_str());
    exit(1);
  }
  return dir;
}

// The output as printed through the first `steps` steps.
size_t PrintedThrough(const std::string& dir, int steps) {
  HostSettings settings;
  settings.systemDir = FreshDemo(dir);
  settings.remoteLink = 1;
  std::string error;
  if (!Script::Start(settings, error)) {
    fprintf(stderr, "%s\n", error.c_str());
    exit(1);
  }
  for (int i = 0; i < steps; ++i) Script::Remote(Steps[i].keys);
  Script::Run(RunMainMenu);
  size_t n = Script::Output().size();
  Script::Stop();
  return n;
}

// Everything the door sends until it has been quiet for a while.
size_t Take(int fd) {
  size_t total = 0;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 400) > 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    total += size_t(n);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: wire_bench PROGRAM\n");
    return 2;
  }
  std::string work = std::filesystem::temp_directory_path() / ("torvex-wire-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);

  std::vector<size_t> printed(StepCount + 1);
  for (int i = 0; i <= StepCount; ++i) printed[size_t(i)] = PrintedThrough(work + "/script", i);

  int s[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, s) != 0) return 1;
  std::string dir = FreshDemo(work + "/door");
  pid_t pid = fork();
  if (pid == 0) {
    close(s[0]);
    dup2(s[1], 0);
    dup2(s[1], 1);
    execl(argv[1], argv[1], "--system", dir.c_str(), "--remote", "stdio", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(s[1]);
  std::vector<size_t> sent(StepCount + 1);
  sent[0] = Take(s[0]);
  for (int i = 0; i < StepCount; ++i) {
    std::string keys = Steps[i].keys;
    if (write(s[0], keys.data(), keys.size()) != ssize_t(keys.size())) return 1;
    sent[size_t(i) + 1] = Take(s[0]);
  }
  close(s[0]);
  waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(work);

  printf("bytes to a raw CP437 caller per step (demo, --remote stdio)\n");
  printf("%-40s %10s %10s %8s\n", "step", "as printed", "sent", "target");
  size_t totalPrinted = 0, totalSent = 0;
  bool met = true;
  for (int i = 0; i <= StepCount; ++i) {
    size_t p = printed[size_t(i)] - (i ? printed[size_t(i) - 1] : 0);
    size_t w = sent[size_t(i)];
    const char* name = i ? Steps[i - 1].name : "title and menu";
    int target = i ? Steps[i - 1].target : 0;
    char t[16] = "";
    if (target) snprintf(t, sizeof t, "%d", target);
    bool ok = !target || w <= size_t(target);
    met &= ok;
    printf("%-40s %10zu %10zu %8s%s\n", name, p, w, t, ok ? "" : "  MISSED");
    if (i) {
      totalPrinted += p;
      totalSent += w;
    }
  }
  printf("%-40s %10zu %10zu\n", "the 20 steps", totalPrinted, totalSent);
  return met ? 0 : 1;
}
