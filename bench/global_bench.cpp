// Speed and memory of the text search and of the global change passes over a
// large user base, timed side by side with grep and a plain Python script.
//
//   global_bench make DIR COUNT          a user base of COUNT users and ONLINE.PRO
//   global_bench time DIR REPS PYTHON SCRIPT   the figures and ratios (SCRIPT: apply_plain.py)
//   global_bench rss DIR PASS            peak memory of one pass (none, search, apply, list)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/search.h"
#include "global/global.h"
#include "host/host.h"
#include "script.h"

extern char** environ;

namespace {

const char NoMatch[] = "zqxjv";  // stands in no record

const char* const FirstNames[] = {"John", "Mary", "Peter", "Susan", "Frank", "Linda", "Erik", "Anna"};
const char* const LastNames[] = {"Smith", "Miller", "Jones", "Becker", "Brown", "Wilson", "Moore", "Clark"};
const char* const Countries[] = {"USA", "Canada", "Germany", "Netherlands", "Sweden", "Australia"};
const char* const Cities[] = {"Springfield", "Toronto", "Hamburg", "Utrecht", "Malmo", "Perth"};

UserRecord BenchUser(int n) {
  UserRecord r{};
  r.RecordNo = n;
  char text[96];
  snprintf(text, sizeof text, "%s %s %05d", FirstNames[n % 8], LastNames[(n / 8) % 8], n);
  SetFieldText(r.Name, text);
  snprintf(text, sizeof text, "%s%d", LastNames[n % 8], n % 977);
  SetFieldText(r.Alias, text);
  SetFieldText(r.Password, "secret");
  r.Level = uint16_t(10 + n % 5 * 10);
  SetFieldText(r.Country, Countries[n % 6]);
  SetFieldText(r.State, "Some State");
  SetFieldText(r.City, Cities[n % 6]);
  SetFieldText(r.Company, "Consolidated Widgets and Gadgets Limited");
  snprintf(text, sizeof text, "%d Main Street", n % 500 + 1);
  SetFieldText(r.Address1, text);
  SetFieldText(r.Address2, "Second Floor, Suite 200");
  SetFieldText(r.Address3, "");
  SetFieldText(r.Comment, "Regular caller since the early days, likes the file areas best");
  SetFieldText(r.VoicePhone, "555-0100-1234");
  SetFieldText(r.DataPhone, "555-0100-5678");
  SetFieldText(r.FaxPhone, "");
  SetFieldText(r.Language, "ENGLISH");
  r.ScreenLength = 24;
  r.TimesCalled = uint32_t(n * 3 % 1000);
  r.LastDate = {uint8_t(n % 28 + 1), uint8_t(n % 12 + 1), 96};
  r.ExpDate = {uint8_t(n % 28 + 1), uint8_t(n % 12 + 1), 97};
  r.AccessFlags = 0x80000000u >> (n % 32);
  r.UserFlags = UfAnsi | UfScreenPause;
  return r;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  return close(fd) == 0 && ok;
}

int Make(const std::string& dir, int count) {
  mkdir(dir.c_str(), 0755);
  std::string bytes;
  bytes.reserve(size_t(count) * UserRecordSize);
  for (int n = 0; n < count; ++n) {
    UserRecord r = BenchUser(n);
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  // Three nodes in use by callers who are not in this user base.
  std::string online;
  for (const char* name : {"Visitor On Node One", "Visitor On Node Two", "Visitor On Node Three"}) {
    std::string entry(64, '\0');
    entry.replace(0, strlen(name), name);
    online += entry;
  }
  if (!WriteAll(dir + "/USERBASE.DAT", bytes) || !WriteAll(dir + "/ONLINE.PRO", online)) {
    perror(dir.c_str());
    return 1;
  }
  printf("%s: %d users, %zu bytes\n", dir.c_str(), count, bytes.size());
  return 0;
}

bool StartHost(const std::string& dir) {
  HostSettings settings;
  settings.systemDir = dir;
  settings.nodes = 4;
  std::string error;
  if (!Script::Start(settings, error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  Script::DiscardOutput(true);
  return true;
}

void IgnoreAll() {
  FilterCriteria = FilterCriteriaState{};
  FilterCriteria.SexMode = IgnoreChoice;
  FilterCriteria.LogLevelMode = IgnoreChoice;
}

// The "S" scan over every record for a text that nowhere stands.
int SearchPass() {
  snprintf(SearchText, sizeof SearchText, "%s", NoMatch);
  SearchActive = true;
  int found = 0;
  for (int i = 0; i < NumUsers; ++i) found += SearchRecord(i);
  return found;
}

// Sets the Level of every user, with the online check of each.
bool ApplyPass(uint16_t level) {
  IgnoreAll();
  GlobalChange = GlobalChangeState{};
  GlobalChange.FieldKey = 'A';
  GlobalChange.NewNumber = level;
  Script::Type("\r");
  return Script::Run(ApplyToMatchingUsers) && Script::Idle();
}

bool ListPass() {
  IgnoreAll();
  // The line counter asks for more every screen-1 lines, header included.
  int screen = CurrentUser.ScreenLength;
  if (screen < 5 || screen > 200) screen = 24;
  int prompts = (NumUsers + 2) / (screen - 1);
  Script::Type(std::string(size_t(prompts), 'y') + "\r");
  return Script::Run(ListAffectedUsers) && Script::Idle();
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Wall and processor time of one run. The machine may be busy with other
// work, so the figures are the best of several rounds, and the processor
// time (user + system) is shown beside the wall time.
struct Times {
  double wall = 0, cpu = 0;
};

double ProcessCpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs a command with its output caught; the times of the whole process.
// Environment entries in `env` come first (e.g. LC_ALL=C).
Times RunCommand(const std::vector<std::string>& args, std::string& out, const std::vector<std::string>& env = {}) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFd[1]);
  out.clear();
  char buf[256];
  for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(pipeFd[0]);
  if (rc != 0) return {-1, -1};
  int status;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {Seconds(std::chrono::steady_clock::now() - t0), Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

template <typename F>
Times Timed(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  double c0 = ProcessCpu();
  f();
  return {Seconds(std::chrono::steady_clock::now() - t0), ProcessCpu() - c0};
}

// The best of the rounds, for wall and processor time each.
struct Best {
  Times best{1e9, 1e9};
  void Add(Times t) {
    best.wall = std::min(best.wall, t.wall);
    best.cpu = std::min(best.cpu, t.cpu);
  }
};

void PrintRow(const char* what, const Best& b) {
  printf("  %-44s %9.1f %9.1f\n", what, b.best.wall * 1e3, b.best.cpu * 1e3);
}

void PrintRatio(const char* what, const Best& a, const Best& b) {
  printf("  %-44s %9.2f %9.2f\n", what, a.best.wall / b.best.wall, a.best.cpu / b.best.cpu);
}

int Time(const std::string& dir, int reps, const std::string& python, const std::string& script) {
  if (!StartHost(dir)) return 1;
  std::string file = dir + "/USERBASE.DAT";
  Best grep, grepC, search, plain, apply, list;
  double plainLoop = 1e9;
  bool ok = true;
  uint16_t level = 0;
  for (int r = 0; r <= reps; ++r) {  // round 0 warms the caches and is not counted
    std::string out;
    Times g = RunCommand({"grep", "-c", "-i", NoMatch, file}, out);
    ok &= out == "0\n";
    Times gc = RunCommand({"grep", "-c", "-i", NoMatch, file}, out, {"LC_ALL=C"});
    ok &= out == "0\n";
    int found = -1;
    Times s = Timed([&] { found = SearchPass(); });
    ok &= found == 0;
    // Every pass really changes every record: the levels differ each time.
    level = uint16_t(100 + 2 * r);
    Times p = RunCommand({python, script, file, std::to_string(level + 1)}, out);
    int records = 0;
    double loop = 0;
    ok &= sscanf(out.c_str(), "%d %lf", &records, &loop) == 2 && records == NumUsers;
    bool passOk = false;
    Times a = Timed([&] { passOk = ApplyPass(level); });
    ok &= passOk;
    Times l = Timed([&] { passOk = ListPass(); });
    ok &= passOk;
    if (r == 0) continue;
    grep.Add(g), grepC.Add(gc), search.Add(s), plain.Add(p), apply.Add(a), list.Add(l);
    plainLoop = std::min(plainLoop, loop);
  }
  UserRecord last;
  ok &= HostReadUser(last, NumUsers - 1) && last.Level == level;
  if (!ok) {
    fprintf(stderr, "a pass or a command did not give the expected result\n");
    return 1;
  }
  printf("%d users, %.1f MB, best of %d rounds          wall ms    cpu ms\n", NumUsers,
         NumUsers * double(UserRecordSize) / 1e6, reps);
  PrintRow("search (SearchRecord over every record)", search);
  PrintRow("grep -c -i, the same text and file", grep);
  PrintRow("the same grep with LC_ALL=C", grepC);
  PrintRow("apply pass (set Level, online check)", apply);
  PrintRow("Python read/change/write, whole process", plain);
  printf("  %-44s %9.1f\n", "Python read/change/write, its loop only", plainLoop * 1e3);
  PrintRow("list pass", list);
  printf("ratios (the goal: at most 1.00)\n");
  PrintRatio("search / grep", search, grep);
  PrintRatio("search / grep with LC_ALL=C", search, grepC);
  PrintRatio("apply / Python whole process", apply, plain);
  printf("  %-44s %9.2f\n", "apply / Python loop only (wall)", apply.best.wall / plainLoop);
  PrintRatio("list / apply", list, apply);
  Script::Stop();
  return 0;
}

int Rss(const std::string& dir, const std::string& pass) {
  if (!StartHost(dir)) return 1;
  bool ok = true;
  if (pass == "search") ok = SearchPass() == 0;
  else if (pass == "apply") ok = ApplyPass(100);
  else if (pass == "list") ok = ListPass();
  else if (pass != "none") ok = false;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  printf("%-6s %6d users: peak %6ld KB%s\n", pass.c_str(), int(NumUsers), usage.ru_maxrss, ok ? "" : " (FAILED)");
  Script::Stop();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 4) return Make(argv[2], atoi(argv[3]));
  if (mode == "time" && argc == 6) return Time(argv[2], std::max(1, atoi(argv[3])), argv[4], argv[5]);
  if (mode == "rss" && argc == 4) return Rss(argv[2], argv[3]);
  fprintf(stderr,
          "usage: global_bench make DIR COUNT | time DIR REPS PYTHON SCRIPT | rss DIR none|search|apply|list\n");
  return 2;
}
