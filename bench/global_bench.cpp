// Speed and memory of the user base's passes over a large user base, timed
// side by side with grep and plain Python scripts: the text search, the
// global change (the editor's apply pass and the host's pass engine alone),
// a JSON-lines export and a CSV list made of the host's bulk read and text
// primitives, and the program's own commands once it has them.
//
//   global_bench make DIR COUNT          a user base of COUNT users and ONLINE.PRO
//   global_bench time DIR REPS PYTHON BENCHDIR [TORVEX]   the figures and ratios
//                                        (BENCHDIR holds apply_plain.py, export_plain.py, list_plain.py)
//   global_bench rss DIR PASS            peak memory of one pass
//                                        (none, search, apply, direct, list, export, csv)
//   global_bench floor DIR LEVEL         the least a journaled change of every user's level
//                                        can do: one read, a changed-bytes journal with one
//                                        sync, the changed bytes of the base written
//   global_bench peak WHAT COMMAND...     the peak memory of one run of COMMAND
//   global_bench undo100 DIR TORVEX      100 changes of every user's level by the program,
//                                        then the undo of each from the newest (DIR is a copy)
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
#include "formats/journal.h"
#include "global/global.h"
#include "host/host.h"
#include "host/store/journal.h"
#include "host/term/textout.h"
#include "record/edit_state.h"
#include "record/fields.h"
#include "record/guard.h"
#include "records.h"
#include "script.h"

extern char** environ;

namespace {

const char NoMatch[] = "zqxjv";  // stands in no record

const char* const FirstNames[] = {"John", "Mary", "Peter", "Susan", "Frank", "Linda", "Erik", "Anna"};
const char* const LastNames[] = {"Smith", "Miller", "Jones", "Becker", "Brown", "Wilson", "Moore", "Clark"};
const char* const Countries[] = {"USA", "Canada", "Germany", "Netherlands", "Sweden", "Australia"};
const char* const Cities[] = {"Springfield", "Toronto", "Hamburg", "Utrecht", "Malmo", "Perth"};

// Every field set, the ones a search, a filter or a list reads varied.
UserRecord BenchUser(int n) {
  UserRecord r = testutil::EveryFieldRecord();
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

// The editor's "A" scan from the first record for a text that nowhere
// stands: it ends on the last record.
int SearchPass() {
  snprintf(SearchText, sizeof SearchText, "%s", NoMatch);
  SearchActive = true;
  CurrentRecord = -1;
  SearchAgainCommand();
  return CurrentRecord == NumUsers - 1 && FieldText(EditRecord.Name).find(NoMatch) == std::string::npos ? 0 : 1;
}

// The same search asked of one record at a time (SearchRecord reads each).
int SearchByRecord() {
  snprintf(SearchText, sizeof SearchText, "%s", NoMatch);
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

// The pass engine alone, as a command-line change uses it: batches of 256
// records under one lock each, the on-line list read before each lock, every
// record's user checked against it, the journal entry of the whole change.
struct DirectChange {
  uint16_t level;
  int32_t skipped = 0;
};

bool SetLevel(UserRecord& record, void* context) {
  auto& c = *static_cast<DirectChange*>(context);
  if (IsUserOnlineAsRead(record)) {
    ++c.skipped;
    return false;
  }
  record.Level = c.level;
  return true;
}

bool DirectPass(uint16_t level) {
  DirectChange c{level};
  HostCountUsers();
  HostBeginEntry("change");
  int32_t stored = 0;
  for (int32_t first = 0; first < NumUsers; first += 256) {
    RefreshOnlineList();
    int32_t n = HostUpdateUsers(first, std::min<int32_t>(256, NumUsers - first), SetLevel, &c);
    if (n < 0) break;
    stored += n;
  }
  HostEndEntry();
  return stored == NumUsers && c.skipped == 0;
}

// Output gathered in a buffer and written to fd in large pieces.
struct Sink {
  int fd;
  std::string buffer;
  void Flush() {
    if (!buffer.empty() && write(fd, buffer.data(), buffer.size()) != ssize_t(buffer.size())) perror("write");
    buffer.clear();
  }
  void Check() {
    if (buffer.size() >= 60000) Flush();
  }
};

template <size_t N>
size_t TextLength(const char (&field)[N]) {
  return strnlen(field, N);
}

void AppendDate(std::string& out, const RecordDate& d) {
  char text[16];
  snprintf(text, sizeof text, "%04d-%02d-%02d", 1900 + d.Year, d.Month, d.Day);
  out += text;
}

const char FlagLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";

// Every named field but the password, as bench/export_plain.py writes them
// (texts from CP437, dates ISO 8601 or null, flags as letters).
void AppendJsonUser(std::string& out, const UserRecord& r, int32_t number) {
  const char* bytes = reinterpret_cast<const char*>(&r);
  out += "{\"record\":";
  AppendDecimal(out, number + 1);
  for (size_t i = 0; i < RecordFieldCount; ++i) {
    const RecordField& f = RecordFields[i];
    if (f.kind == FieldKind::Bytes || f.offset == offsetof(UserRecord, Password)) continue;
    out += ",\"";
    out += f.name;
    out += "\":";
    const char* p = bytes + f.offset;
    switch (f.kind) {
      case FieldKind::Text:
        out += '"';
        AppendJsonText(out, p, strnlen(p, f.size));
        out += '"';
        break;
      case FieldKind::Unsigned:
      case FieldKind::Signed: {
        int64_t v = 0;
        if (f.size == 1) v = uint8_t(*p);
        else if (f.size == 2)
          v = f.kind == FieldKind::Signed ? int64_t(LoadField<int16_t>(p)) : LoadField<uint16_t>(p);
        else v = f.kind == FieldKind::Signed ? int64_t(LoadField<int32_t>(p)) : LoadField<uint32_t>(p);
        AppendDecimal(out, v);
        break;
      }
      case FieldKind::Date: {
        RecordDate d;
        std::memcpy(&d, p, sizeof d);
        if (d.Day == 0 && d.Month == 0 && d.Year == 0) {
          out += "null";
          break;
        }
        out += '"';
        AppendDate(out, d);
        out += '"';
        break;
      }
      case FieldKind::Time: {
        char text[16];
        snprintf(text, sizeof text, "\"%02d:%02d:%02d\"", uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]));
        out += text;
        break;
      }
      case FieldKind::Flags: {
        uint32_t v = LoadField<uint32_t>(p);
        char letters[34];
        letters[0] = letters[33] = '"';
        for (int n = 0; n < 32; ++n) letters[n + 1] = (v >> (31 - n)) & 1 ? FlagLetters[n] : '-';
        out.append(letters, sizeof letters);
        break;
      }
      case FieldKind::Bytes: break;
    }
  }
  out += "}\n";
}

// number, name, alias, level, city, last call, as bench/list_plain.py writes them.
void AppendCsvUser(std::string& out, const UserRecord& r, int32_t number) {
  AppendDecimal(out, number + 1);
  out += ',';
  AppendCsvText(out, r.Name, TextLength(r.Name));
  out += ',';
  AppendCsvText(out, r.Alias, TextLength(r.Alias));
  out += ',';
  AppendDecimal(out, r.Level);
  out += ',';
  AppendCsvText(out, r.City, TextLength(r.City));
  out += ',';
  const RecordDate& d = r.LastDate;
  if (d.Day || d.Month || d.Year) AppendDate(out, d);
  out += "\r\n";
}

// The user base read HostReadChunk records at a time, each record written
// by the formatter: what export and list do.
template <typename Format>
int32_t WriteEveryUser(int fd, const char* header, Format format) {
  static UserRecord chunk[HostReadChunk];
  Sink sink{fd, {}};
  sink.buffer.reserve(64 * 1024);
  sink.buffer += header;
  int32_t count = 0;
  for (int32_t first = 0; first < NumUsers;) {
    int32_t got = HostReadUsers(first, HostReadChunk, chunk);
    if (got <= 0) break;
    for (int32_t k = 0; k < got; ++k) {
      if (!RecordMatchesFilter(chunk[k])) continue;
      format(sink.buffer, chunk[k], first + k);
      ++count;
      sink.Check();
    }
    first += got;
  }
  sink.Flush();
  return count;
}

int32_t ExportJsonl(int fd) {
  IgnoreAll();
  return WriteEveryUser(fd, "", AppendJsonUser);
}

int32_t ListCsv(int fd) {
  IgnoreAll();
  return WriteEveryUser(fd, "record,name,alias,level,city,last_date\r\n", AppendCsvUser);
}

int OpenOut(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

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
  long maxrssKb = 0;  // the command's peak memory
};

double ProcessCpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs a command with its output caught; the times of the whole process.
// Environment entries in `env` come first (e.g. LC_ALL=C). With stdoutPath
// the command's standard output goes to that file and its standard error is
// caught instead. rc is its exit status.
Times RunCommand(const std::vector<std::string>& args, std::string& out, const std::vector<std::string>& env = {},
                 const std::string& stdoutPath = "", int* rc = nullptr) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutPath.empty()) {
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 2);
  }
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);  // nothing is typed
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFd[1]);
  out.clear();
  char buf[4096];
  for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(pipeFd[0]);
  if (spawned != 0) return {-1, -1};
  int status;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return {Seconds(std::chrono::steady_clock::now() - t0), Seconds(usage.ru_utime) + Seconds(usage.ru_stime),
          usage.ru_maxrss};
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
  printf("  %-48s %9.1f %9.1f\n", what, b.best.wall * 1e3, b.best.cpu * 1e3);
}

void PrintRatio(const char* what, const Best& a, const Best& b, double goal) {
  double wall = a.best.wall / b.best.wall;
  printf("  %-48s %9.2f %9.2f   goal <= %.2f%s\n", what, wall, a.best.cpu / b.best.cpu, goal,
         wall <= goal ? "" : "  MISSED");
}

bool SameFile(const std::string& a, const std::string& b) {
  std::string x, y;
  return ReadWholeFile(a, x) && ReadWholeFile(b, y) && x == y;
}

// "COUNT SECONDS" as the Python scripts print it.
bool ScriptRan(const std::string& out, double& loop) {
  int records = 0;
  return sscanf(out.c_str(), "%d %lf", &records, &loop) == 2 && records == NumUsers;
}

// The program's own commands, timed when it has them.
struct Command {
  const char* what;
  std::vector<std::string> args;  // after --system DIR
  const Best* yardstick;
  const char* against;
  double goal;
  Best best;
  int rc = 0;
  int expected = 0;  // the exit status of a run that did its work (find of nothing: 2)
};

// The floor of a journaled change of the Level of every user: the base
// read 256 records at a time, the changed bytes of each record put into a
// journal of the changed-bytes kind and written before the records, the
// base's changed bytes written (each record's two bytes in place, or the
// batch's records in one write: both are timed, the best is the floor),
// and one sync of the journal at the end.
int Floor(const std::string& dir, uint16_t level, bool whole) {
  int fd = open((dir + "/USERBASE.DAT").c_str(), O_RDWR | O_CLOEXEC);
  int j = open((dir + "/floor.jnl").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || j < 0) return 1;
  static UserRecord batch[256];
  std::string journal;
  for (off_t first = 0;; first += 256) {
    ssize_t got = pread(fd, batch, sizeof batch, first * off_t(UserRecordSize));
    size_t count = got > 0 ? size_t(got) / UserRecordSize : 0;
    if (count == 0) break;
    journal.clear();
    for (size_t i = 0; i < count; ++i) {
      UserRecord after = batch[i];
      after.Level = level;
      JournalAppendBlock(journal, int32_t(first + off_t(i)), batch[i], after);
      batch[i] = after;
    }
    if (write(j, journal.data(), journal.size()) != ssize_t(journal.size())) return 1;
    if (whole) {
      if (pwrite(fd, batch, count * UserRecordSize, first * off_t(UserRecordSize)) !=
          ssize_t(count * UserRecordSize))
        return 1;
      continue;
    }
    for (size_t i = 0; i < count; ++i) {
      off_t at = (first + off_t(i)) * off_t(UserRecordSize) + off_t(offsetof(UserRecord, Level));
      if (pwrite(fd, &level, sizeof level, at) != 2) return 1;
    }
  }
  if (fdatasync(j) != 0) return 1;
  close(j);
  close(fd);
  return 0;
}

// The bytes of the newest journal entry of dir, per record of the base.
double JournalBytesPerRecord(const std::string& dir) {
  std::vector<uint32_t> ids = JournalIds(dir + "/");
  if (ids.empty()) return -1;
  char name[32];
  snprintf(name, sizeof name, "/JOURNAL/%08u.JNL", ids.back());
  struct stat st;
  struct stat base;
  if (stat((dir + name).c_str(), &st) != 0 || stat((dir + "/USERBASE.DAT").c_str(), &base) != 0) return -1;
  return double(st.st_size) / double(base.st_size / off_t(UserRecordSize));
}

// 100 full changes of one field by the program, then the undo of each from
// the newest to the oldest: every entry must be there and undo whole, and
// every byte of the base come back.
int Undo100(const std::string& dir, const std::string& torvex) {
  std::string file = dir + "/USERBASE.DAT", before;
  if (!ReadWholeFile(file, before)) return 1;
  std::string out;
  int rc = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int pass = 0; pass < 100; ++pass) {
    RunCommand(
        {torvex, "--system", dir, "change", "level", "set", std::to_string(300 + pass), "--max", "32767", "--yes"},
        out, {}, "/dev/null", &rc);
    if (rc != 0) {
      fprintf(stderr, "pass %d exited %d\n", pass + 1, rc);
      return 1;
    }
  }
  double passes = Seconds(std::chrono::steady_clock::now() - t0);
  std::vector<uint32_t> ids = JournalIds(dir + "/");
  uint64_t bytes = 0;
  for (uint32_t id : ids) {
    char name[32];
    snprintf(name, sizeof name, "/JOURNAL/%08u.JNL", id);
    struct stat st;
    if (stat((dir + name).c_str(), &st) == 0) bytes += uint64_t(st.st_size);
  }
  t0 = std::chrono::steady_clock::now();
  int failed = 0;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    RunCommand({torvex, "--system", dir, "undo", std::to_string(*it)}, out, {}, "/dev/null", &rc);
    failed += rc != 0;
  }
  double undos = Seconds(std::chrono::steady_clock::now() - t0);
  std::string after;
  bool same = ReadWholeFile(file, after) && after == before;
  printf("100 passes of one field over %zu users, then 100 undos from the newest\n",
         before.size() / UserRecordSize);
  printf("  %-48s %9.1f s\n", "the passes (torvex change level set N --yes)", passes);
  printf("  %-48s %9.1f s\n", "the undos (torvex undo ID)", undos);
  printf("  %-48s %9zu (the 100 passes' entries: %.1f MB)\n", "journal entries kept", ids.size(), bytes / 1e6);
  printf("  %-48s %9d%s\n", "undos that did not end whole", failed, failed ? "  MISSED" : "");
  printf("  %-48s %9s%s\n", "every byte of the base back", same ? "yes" : "no", same ? "" : "  MISSED");
  return failed == 0 && same && ids.size() == 100 ? 0 : 1;
}

int Time(const std::string& dir, int reps, const std::string& python, const std::string& benchDir,
         const std::string& torvex) {
  if (!StartHost(dir)) return 1;
  std::string file = dir + "/USERBASE.DAT";
  std::string work = dir + "/..";
  Best grep, grepC, search, byRecord, plain, apply, direct, list, exportCpp, exportPy, csvCpp, csvPy;
  double plainLoop = 1e9, exportLoop = 1e9, csvLoop = 1e9;
  bool ok = true;
  uint16_t level = 0;
  std::string why;
  auto expect = [&](bool good, const char* what) {
    if (!good && why.empty()) why = what;
    ok &= good;
  };
  for (int r = 0; r <= reps; ++r) {  // round 0 warms the caches, checks the outputs and is not counted
    std::string out;
    Times g = RunCommand({"grep", "-c", "-i", NoMatch, file}, out);
    expect(out == "0\n", "grep");
    Times gc = RunCommand({"grep", "-c", "-i", NoMatch, file}, out, {"LC_ALL=C"});
    expect(out == "0\n", "grep with LC_ALL=C");
    int found = -1;
    Times s = Timed([&] { found = SearchPass(); });
    expect(found == 0, "the editor's search");
    Times sr = Timed([&] { found = SearchByRecord(); });
    expect(found == 0, "the search record by record");
    // Every pass really changes every record: the levels differ each time.
    level = uint16_t(100 + 3 * r);
    double loop = 0;
    Times p = RunCommand({python, benchDir + "/apply_plain.py", file, std::to_string(level + 1)}, out);
    expect(ScriptRan(out, loop), "apply_plain.py");
    plainLoop = r ? std::min(plainLoop, loop) : plainLoop;
    bool passOk = false;
    Times a = Timed([&] { passOk = ApplyPass(level); });
    expect(passOk, "the editor's apply pass");
    Times d = Timed([&] { passOk = DirectPass(uint16_t(level + 2)); });
    expect(passOk, "the direct pass");
    Times l = Timed([&] { passOk = ListPass(); });
    expect(passOk, "the editor's list pass");
    // The exports: to /dev/null when timed, to files in round 0 to be compared.
    std::string cppJson = r ? "/dev/null" : work + "/export.cpp.jsonl";
    std::string pyJson = r ? "/dev/null" : work + "/export.py.jsonl";
    std::string cppCsv = r ? "/dev/null" : work + "/list.cpp.csv";
    std::string pyCsv = r ? "/dev/null" : work + "/list.py.csv";
    int fd = OpenOut(cppJson);
    int32_t written = 0;
    Times ec = Timed([&] { written = ExportJsonl(fd); });
    close(fd);
    expect(written == NumUsers, "the JSON-lines export");
    Times ep = RunCommand({python, benchDir + "/export_plain.py", file}, out, {}, pyJson);
    expect(ScriptRan(out, loop), "export_plain.py");
    exportLoop = r ? std::min(exportLoop, loop) : exportLoop;
    fd = OpenOut(cppCsv);
    Times cc = Timed([&] { written = ListCsv(fd); });
    close(fd);
    expect(written == NumUsers, "the CSV list");
    Times cp = RunCommand({python, benchDir + "/list_plain.py", file}, out, {}, pyCsv);
    expect(ScriptRan(out, loop), "list_plain.py");
    csvLoop = r ? std::min(csvLoop, loop) : csvLoop;
    if (r == 0) {
      expect(SameFile(cppJson, pyJson), "the JSON lines differ from export_plain.py's");
      expect(SameFile(cppCsv, pyCsv), "the CSV differs from list_plain.py's");
      for (const std::string& f : {cppJson, pyJson, cppCsv, pyCsv}) unlink(f.c_str());
      continue;
    }
    grep.Add(g), grepC.Add(gc), search.Add(s), byRecord.Add(sr), plain.Add(p), apply.Add(a), direct.Add(d);
    list.Add(l), exportCpp.Add(ec), exportPy.Add(ep), csvCpp.Add(cc), csvPy.Add(cp);
  }
  UserRecord last;
  expect(HostReadUser(last, NumUsers - 1) && last.Level == level + 2, "the last record's level");
  if (!ok) {
    fprintf(stderr, "a pass or a command did not give the expected result: %s\n", why.c_str());
    return 1;
  }
  Script::Stop();

  // The program's commands, when it has them (`torvex help export` exits 0).
  std::vector<Command> commands = {
      {"torvex export --format jsonl", {"export", "--format", "jsonl"}, &exportPy, "export_plain.py", 0.5, {}, 0},
      {"torvex list --format csv", {"list", "--format", "csv"}, &csvPy, "list_plain.py", 1.0, {}, 0},
      {"torvex find TEXT", {"find", NoMatch}, &grepC, "grep -c -i, LC_ALL=C", 1.0, {}, 0, 2},
      {"torvex change level set N --yes",
       {"change", "level", "set", "", "--max", "32767", "--yes"},
       &plain,
       "apply_plain.py",
       0.15,
       {},
       0,
       0},
  };
  std::string out;
  int helpRc = -1;
  bool haveCommands = !torvex.empty() &&
                      RunCommand({torvex, "help", "export"}, out, {}, "/dev/null", &helpRc).wall >= 0 &&
                      helpRc == 0;
  // The floor of a journaled change, whole process as the program's.
  Best floor;
  for (int r = 0; r < reps; ++r)
    for (const char* how : {"bytes", "whole"}) {
      int rc = 0;
      Times t =
          RunCommand({"/proc/self/exe", "floor", dir, std::to_string(400 + r), how}, out, {}, "/dev/null", &rc);
      if (rc == 0) floor.Add(t);
    }
  unlink((dir + "/floor.jnl").c_str());
  if (haveCommands) {
    for (int r = 0; r < reps; ++r)
      for (Command& c : commands) {
        std::vector<std::string> args = {torvex, "--system", dir};
        for (const std::string& a : c.args) args.push_back(a.empty() ? std::to_string(200 + r) : a);
        int rc = 0;
        c.best.Add(RunCommand(args, out, {}, "/dev/null", &rc));
        if (rc != c.expected && c.rc == 0) c.rc = rc;
      }
  }

  printf("%d users, %.1f MB, page cache warm, best of %d rounds     wall ms    cpu ms\n", NumUsers,
         NumUsers * double(UserRecordSize) / 1e6, reps);
  printf("search, a text that stands nowhere\n");
  PrintRow("the editor's scan (chunked reads, record rule)", search);
  PrintRow("the same, record by record (SearchRecord)", byRecord);
  PrintRow("grep -c -i", grep);
  PrintRow("grep -c -i, LC_ALL=C", grepC);
  printf("change of one field (Level) over every user\n");
  PrintRow("the editor's apply pass (journal, online check)", apply);
  PrintRow("the pass engine alone (HostUpdateUsers)", direct);
  PrintRow("apply_plain.py, whole process", plain);
  printf("  %-48s %9.1f\n", "apply_plain.py, its loop only", plainLoop * 1e3);
  printf("JSON-lines export of every user\n");
  PrintRow("bulk read + text primitives", exportCpp);
  PrintRow("export_plain.py, whole process", exportPy);
  printf("  %-48s %9.1f\n", "export_plain.py, its loop only", exportLoop * 1e3);
  printf("CSV list of every user\n");
  PrintRow("bulk read + text primitives", csvCpp);
  PrintRow("list_plain.py, whole process", csvPy);
  printf("  %-48s %9.1f\n", "list_plain.py, its loop only", csvLoop * 1e3);
  PrintRow("the editor's list pass (the screen's lines)", list);
  PrintRow("floor: changed bytes, changed-bytes journal, 1 sync", floor);
  if (haveCommands) {
    printf("the program's commands, whole process\n");
    for (const Command& c : commands) {
      PrintRow(c.what, c.best);
      if (c.rc) printf("    (exited %d: not a figure to go by)\n", c.rc);
    }
    double perRecord = JournalBytesPerRecord(dir);
    printf("  %-48s %9.2f   goal <= 16%s\n", "journal bytes per record, level of every user", perRecord,
           perRecord >= 0 && perRecord <= 16 ? "" : "  MISSED");
  }
  printf("ratios, wall and cpu\n");
  PrintRatio("editor's search / grep LC_ALL=C", search, grepC, 1.0);
  PrintRatio("editor's search / grep", search, grep, 1.0);
  PrintRatio("editor's apply pass / apply_plain.py", apply, plain, 0.5);
  PrintRatio("pass engine / apply_plain.py", direct, plain, 0.5);
  PrintRatio("export (C++) / export_plain.py", exportCpp, exportPy, 0.5);
  PrintRatio("CSV list (C++) / list_plain.py", csvCpp, csvPy, 1.0);
  if (haveCommands) {
    for (const Command& c : commands) {
      std::string what = std::string(c.what) + " / " + c.against;
      PrintRatio(what.c_str(), c.best, *c.yardstick, c.goal);
    }
    PrintRatio("torvex change level set N --yes / the floor", commands.back().best, floor, 1.5);
  } else {
    printf("  (the program has no export command yet: `torvex help export` did not exit 0; its commands are not "
           "timed)\n");
  }
  return 0;
}

int Rss(const std::string& dir, const std::string& pass) {
  if (!StartHost(dir)) return 1;
  bool ok = true;
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (pass == "search") ok = SearchPass() == 0;
  else if (pass == "apply") ok = ApplyPass(uint16_t(100 + getpid() % 1000));
  else if (pass == "direct") ok = DirectPass(uint16_t(1100 + getpid() % 1000));
  else if (pass == "list") ok = ListPass();
  else if (pass == "export") ok = ExportJsonl(devNull) == NumUsers;
  else if (pass == "csv") ok = ListCsv(devNull) == NumUsers;
  else if (pass != "none") ok = false;
  close(devNull);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  printf("%-6s %6d users: peak %6ld KB%s\n", pass.c_str(), int(NumUsers), usage.ru_maxrss, ok ? "" : " (FAILED)");
  Script::Stop();
  return ok ? 0 : 1;
}

}  // namespace

// The peak memory of one run of a command. Run as a process of its own, so
// that what the bench itself holds is not counted with the command (a
// spawned child starts from its parent's peak).
int Peak(const std::string& what, int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string out;
  int rc = 0;
  Times t = RunCommand(args, out, {}, "/dev/null", &rc);
  printf("  %-52s %7ld KB peak, %5.2f s%s\n", what.c_str(), t.maxrssKb, t.wall, rc ? "  (FAILED)" : "");
  return rc;
}

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 4) return Make(argv[2], atoi(argv[3]));
  if (mode == "time" && (argc == 6 || argc == 7))
    return Time(argv[2], std::max(1, atoi(argv[3])), argv[4], argv[5], argc == 7 ? argv[6] : "");
  if (mode == "rss" && argc == 4) return Rss(argv[2], argv[3]);
  if (mode == "floor" && argc == 5) return Floor(argv[2], uint16_t(atoi(argv[3])), std::string(argv[4]) == "whole");
  if (mode == "undo100" && argc == 4) return Undo100(argv[2], argv[3]);
  if (mode == "peak" && argc > 3) return Peak(argv[2], argc - 3, argv + 3);
  fprintf(stderr, "usage: global_bench make DIR COUNT | time DIR REPS PYTHON BENCHDIR [TORVEX] | rss DIR "
                  "none|search|apply|direct|list|export|csv | floor DIR LEVEL bytes|whole | undo100 DIR TORVEX | "
                  "peak WHAT COMMAND...\n");
  return 2;
}
