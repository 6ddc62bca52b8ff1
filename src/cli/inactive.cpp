// inactive: users who stopped calling, in stages: the report, a warning
// posted to each (recorded in TORVEX/WARNED.CSV), and the Deleted flag for
// those warned long enough ago who did not call since.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "cli/codec.h"
#include "cli/common.h"
#include "cli/month.h"
#include "cli/names.h"
#include "cli/output.h"
#include "host/services/services.h"
#include "record/dates.h"
#include "record/guard.h"

namespace {

constexpr const char* WarnedFile = "WARNED.CSV";
// Five columns, the count and order ReadWarnings demands of each row. That reader starts at the
// second row without checking this one, so the header has to stay the first line written.
constexpr const char* WarnedHeader = "record,name,warned,last_date,last_time\r\n";

// The sysop's text of the warning, in the system directory; the words in
// braces are filled in.
constexpr const char* WarningFile = "INACTIVE.TXT";
// The three words in braces here are the ones PostWarning fills in. Any other text in braces, in
// this default or in the sysop's file, is posted as it stands.
constexpr const char* DefaultWarning = "Dear {name},\r\n"
                                       "\r\n"
                                       "your last call to this BBS was on {last_call}. Unless you call again,\r\n"
                                       "your account will be deleted on {delete_date}.\r\n";

// Set once by CliInactive from --quiet, before any stage runs. It silences Say and the two direct
// printf calls; the CliFail calls do not depend on it, so a quiet run that fails still goes
// through them.
bool quiet = false;

void Say(const std::string& text) {
  if (!quiet) std::fputs(text.c_str(), stdout);
}

std::string LastCallText(const RecordDate& last) { return IsEmptyDate(last) ? "never" : IsoDate(last); }

std::string TimeText(const RecordTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
  return text;
}

// The trailing %c is there to catch leftovers: sscanf must fill exactly three fields. "12:30:45"
// gives 3 and is taken, "12:30:45x" gives 4 and is refused, "12:30" gives 2 and is refused. On
// refusal t keeps its old value.
bool ParseTime(const std::string& text, RecordTime& t) {
  unsigned h = 0, m = 0, s = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%2u:%2u:%2u%c", &h, &m, &s, &end) != 3 || h > 255 || m > 255 || s > 255)
    return false;
  t = RecordTime{uint8_t(h), uint8_t(m), uint8_t(s)};
  return true;
}

// Compares the stored bytes of date and time, not days: a second call on the day of the warning
// differs in its time alone and still counts as a new call. Judge rests on this to tell whether
// the user came back.
bool SameCall(const Warning& w, const UserRecord& r) {
  return std::memcmp(&w.lastDate, &r.LastDate, sizeof w.lastDate) == 0 &&
         std::memcmp(&w.lastTime, &r.LastTime, sizeof w.lastTime) == 0;
}

// Renders the whole map, so the file is always rewritten in full and an entry erased from the map
// is gone from the file too. ReadWarnings undoes each step here, so a change of format belongs in
// both.
std::string WarningsText(const Warnings& warnings) {
  std::string out = WarnedHeader;
  for (const auto& [number, w] : warnings) {
    // Records count from 0 in memory and from 1 in everything the sysop sees: record 0 is written
    // as 1, and ReadWarnings takes the 1 off again.
    out += std::to_string(number + 1) + ",";
    AppendCsvField(out, CsvTextOut(FromCp437(w.name.data(), w.name.size())));
    out += "," + IsoDay(w.warned) + "," + IsoDate(w.lastDate) + "," + TimeText(w.lastTime) + "\r\n";
  }
  return out;
}

// A name stored by a caller, fit to stand in a message's text: no control
// character of his acts on the reader's terminal.
std::string MessageName(const std::string& cp437) {
  std::string out = cp437;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// The words in braces filled in, in one pass: a value is never read again
// (a caller may name himself "{delete_date}").
std::string Filled(const std::string& text, const std::vector<std::pair<std::string, std::string>>& words) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    bool found = false;
    for (const auto& [word, value] : words)
      if (text.compare(at, word.size(), word) == 0) {
        out += value;
        at += word.size();
        found = true;
        break;
      }
    if (!found) out += text[at++];
  }
  return out;
}

// The warning's text (CP437), from the sysop's file or the default.
bool WarningText(std::string& text, std::string& error) {
  std::string path = ResolveCase(SystemPath, WarningFile);
  // Any failure of this check, not just an absent file, leads to the default text. Once the check
  // passes, a file that cannot be read is an error instead: the sysop's own wording is not
  // replaced behind his back.
  if (access(path.c_str(), F_OK) != 0) {
    text = DefaultWarning;
    return true;
  }
  constexpr size_t Limit = 1 << 16;
  if (!ReadWholeFile(path, text, Limit)) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Exactly 65536 bytes are still accepted; one more is refused rather than cut, so no user gets
  // half a warning.
  if (text.size() > Limit) {
    error = path + " is larger than 64 KB";
    return false;
  }
  return true;
}

// Posts the warning to one user through the host's message service.
bool PostWarning(const MetUser& u, const std::string& text, int32_t today, const InactiveRules& rules,
                 const std::string& subject, int area, std::string& error) {
  // The name and the last call come from the scan, the delete date from today plus the grace: the
  // same sum Judge makes later from the recorded day, as long as --grace is given the same value
  // then.
  std::string body = Filled(text, {{"{name}", MessageName(u.name)},
                                   {"{last_call}", LastCallText(u.lastDate)},
                                   {"{delete_date}", IsoDay(today + int32_t(rules.grace))}});
  std::string path = MsgTmpPath + "MSGTMP";
  // The directory for the message text has to be there before the file is written into it. The
  // text is written without a sync, as it serves just the post that follows.
  if (!HostMakeMsgTmp() || !ReplaceTorvexFile(path, body, error, false)) {
    error = "the message text could not be written: " + error;
    return false;
  }
  // The first call throws away a notice left from earlier work, so that the one taken after the
  // post can only come from the post. That notice is the sole sign of failure used here: an empty
  // one means posted.
  CliTakeNotice();
  HostPostMessage(FieldText(CurrentUser.Name).c_str(), u.name.c_str(), subject.c_str(), area, 1);
  error = CliTakeNotice();
  return error.empty();
}

// --delete under the record's lock: the user judged again as he stands now.
struct DeletePass {
  const InactiveRules* rules;
  const Warnings* warnings;
  std::vector<std::string> lines;
};

// Called for one record at a time by CliUpdateUsers; true means the record was changed, false
// leaves it alone. The preview's judgement is not reused: the user may have called, been exempted
// or been renamed since the scan. A line is kept for each record changed, and Delete prints it
// only after the store.
bool DeleteRecord(UserRecord& record, void* context) {
  auto& p = *static_cast<DeletePass*>(context);
  int32_t number = record.RecordNo;
  // A user who came on line or called since the preview is not met now.
  Judgement j = Judge(record, number, *p.rules, *p.warnings);
  if (j.leave != Leave::Met || j.stage != Stage::Delete) return false;
  record.UserFlags |= UfDeleted;
  p.lines.push_back("record " + std::to_string(number + 1) + " (" + ShownName(record) + "): deleted\n");
  return true;
}

// Returns 0 to go on, or the exit status of the refusal. Without --max the limit is half of the
// user base: of 10 users 5 pass (10 is not above 10) and 6 are refused (12 is). With --max that
// number alone decides, even above half; --max 5 lets 5 through and stops 6. The product is taken
// in 64 bits so that it cannot overflow.
int Refusals(const char* what, int matched, int64_t max) {
  int32_t total = CliCount();
  if (max >= 0 && matched > max)
    return CliFail(std::to_string(matched) + " users would be " + what + ", more than --max " +
                       std::to_string(max) + ": nothing was done",
                   ExitRefused);
  if (max < 0 && int64_t(matched) * 2 > total)
    return CliFail(std::to_string(matched) + " of " + std::to_string(total) + " users would be " + what +
                       ", more than half of the user base: give --max N to go on; nothing was done",
                   ExitRefused);
  return 0;
}

// The pointers lead into scan.met: the scan must outlive the result, and nothing may be added to
// or removed from it meanwhile.
std::vector<const MetUser*> InStage(const InactiveScan& scan, Stage stage) {
  std::vector<const MetUser*> out;
  for (const MetUser& u : scan.met)
    if (u.judged.stage == stage) out.push_back(&u);
  return out;
}

// The summary is said even when nobody is met, since it also tells who was left out and why. The
// exit status alone tells a script that the list was empty.
int Report(const InactiveRules& rules, const InactiveScan& scan) {
  std::string out;
  for (const MetUser& u : scan.met) out += MetLine(u) + "\n";
  Say(out + InactiveSummary(rules, scan) + "\n");
  return scan.met.empty() ? ExitNoMatch : ExitNormal;
}

// Works from the scan as far as the refusals and the preview, then goes over the whole user base
// again in batches, with DeleteRecord deciding afresh. The number deleted can therefore differ
// from the number due.
int Delete(const InactiveRules& rules, const Warnings& warnings, const InactiveScan& scan, bool yes, int64_t max) {
  std::vector<const MetUser*> due = InStage(scan, Stage::Delete);
  if (due.empty()) {
    if (!quiet) std::printf("nobody is due for deletion; %s\n", InactiveSummary(rules, scan).c_str());
    return ExitNoMatch;
  }
  if (int status = Refusals("deleted", int(due.size()), max)) return status;
  if (!yes) {
    std::string out;
    for (const MetUser* u : due) out += MetLine(*u) + "\n";
    Say(out + Counted(int(due.size()), "user") + " would be deleted; run again with --yes to delete them\n");
    return ExitRefused;
  }
  if (CliReadOnly()) return CliFail("the user base is open for reading only: nothing was deleted", ExitFileError);
  // The pass holds pointers to the caller's rules and warnings, which stay unchanged until the
  // last batch is done.
  DeletePass pass{&rules, &warnings, {}};
  // One journal entry is opened around all the batches, so that a single undo takes back the whole
  // run. It is closed after the loop on failure too, since earlier batches may have been stored.
  CliBeginEntry("inactive --delete");  // the journal keeps 31 characters of a command
  int status = ExitNormal, deleted = 0;
  constexpr int32_t Batch = 256;
  int32_t total = CliCount();
  // With 600 users the batches start at 0, 256 and 512, the last one holding 88. The first failure
  // ends the loop; what earlier batches stored stays stored.
  for (int32_t first = 0; first < total && status == ExitNormal; first += Batch) {
    RefreshOnlineList();  // read before the lock, so that the batch finds it read
    // The lines belong to one batch: they are matched by position with the count stored below, so
    // lines of the batch before must be gone.
    pass.lines.clear();
    std::string why;
    int32_t stored = CliUpdateUsers(first, std::min(Batch, total - first), DeleteRecord, &pass, why);
    // A batch can fail in two ways, by a negative count or by a reason in why. With a reason the
    // count may still be above zero, so those records are reported and counted before the failure
    // is. A negative count is raised to 0 first, to keep it out of the total.
    bool failed = stored < 0 || !why.empty();
    stored = std::max(stored, 0);
    for (int32_t k = 0; k < stored; ++k) Say(pass.lines[size_t(k)]);
    deleted += stored;
    if (failed) status = CliFail(why.empty() ? "the store failed" : why, ExitFileError);
  }
  CliEndEntry();
  std::string summary = status && deleted == 0 ? "nothing was stored" : Counted(deleted, "user") + " deleted";
  if (status && deleted) summary += "; then the store failed: the rest were not deleted";
  if (deleted) summary += " (torvex history names the entry; torvex undo ID takes it back)";
  Say(summary + "\n");
  return status;
}

// Posts a message to each user at the warn stage and then writes the warnings file once. The
// options and the text are checked before the lock is taken or a user is read, so a mistake in
// them costs nothing.
int Warn(const InactiveRules& rules, const Arguments& a, bool yes, int64_t max) {
  int64_t area = 1;
  std::string error, subject = "Your account";
  if (a.Has("--area") && !ParseCount("--area", a.Value("--area"), 1, 65535, area, error))
    return CliFail(error, ExitUsage);
  // The limit is measured after the conversion to CP437, where a character takes one byte, and not
  // on the argument as typed.
  if (a.Has("--subject") && (!ToCp437(a.Value("--subject"), subject, error) || subject.size() > 32))
    return CliFail("--subject takes a text of up to 32 characters", ExitUsage);
  std::string text;
  if (!WarningText(text, error)) return CliFail(error, ExitFileError);
  // Held from the read of the warnings to their write: another run's warnings
  // are read before this one decides, and kept when it writes.
  TorvexLock lock;
  // A preview neither makes the directory nor takes the lock, as it writes nothing. The directory
  // comes first because the lock file lies in it.
  if (yes && (!MakeTorvexDir(error) || !LockTorvexFiles(lock, error))) return CliFail(error, ExitFileError);
  Warnings warnings;
  if (!ReadWarnings(warnings, error)) return CliFail(error, ExitFileError);
  InactiveScan scan;
  if (!ScanInactive(rules, warnings, scan)) return CliFail("the user base could not be read", ExitFileError);
  std::vector<const MetUser*> due = InStage(scan, Stage::Warn);
  if (due.empty()) {
    if (!quiet) std::printf("nobody is to be warned; %s\n", InactiveSummary(rules, scan).c_str());
    return ExitNoMatch;
  }
  if (int status = Refusals("warned", int(due.size()), max)) return status;
  // CliInactive refuses --as-of together with --yes, so when messages are really posted this is
  // the actual day and not a supposed one.
  int32_t today = rules.asOf;
  if (!yes) {
    std::string out;
    for (const MetUser* u : due) out += MetLine(*u) + "\n";
    Say(out + Counted(int(due.size()), "user") + " would be warned (a message to area " + std::to_string(area) +
        ", deletion from " + IsoDay(today + int32_t(rules.grace)) + "); run again with --yes to warn them\n");
    return ExitRefused;
  }
  int warned = 0, status = ExitNormal;
  std::string failure;
  // The first message that cannot be posted ends the loop, but not the method: users already
  // warned must still be recorded below, or the next run would warn them a second time.
  for (const MetUser* u : due) {
    if (!PostWarning(*u, text, today, rules, subject, int(area), error)) {
      failure = "record " + std::to_string(u->number + 1) + ": the message was not posted: " + error;
      status = ExitFileError;
      break;
    }
    Warning w;
    w.record = u->number;
    w.name = u->name;
    w.warned = today;
    // The last call as the scan saw it, the same one named in the message. A call made between the
    // scan and this line thus differs from the record and counts as made since the warning.
    w.lastDate = u->lastDate;
    w.lastTime = u->lastTime;
    // Replaces an older warning of the same record, as for a user who called after it and then
    // stopped again: his grace starts anew from today.
    warnings[u->number] = w;
    ++warned;
    Say("record " + std::to_string(u->number + 1) + " (" + TerminalSafe(FromCp437(u->name.data(), u->name.size())) +
        "): warned\n");
  }
  // A warning whose record holds another user now is his no longer.
  for (auto it = warnings.begin(); it != warnings.end();) {
    UserRecord r;
    bool stands = CliReadUser(r, it->first) && FoldedName(r) == FoldName(it->second.name);
    it = stands ? std::next(it) : warnings.erase(it);
  }
  if (warned && !ReplaceTorvexFile(TorvexFile(WarnedFile), WarningsText(warnings), error)) {
    CliFail(std::to_string(warned) + " messages were posted, but the warnings could not be recorded: " + error,
            ExitFileError);
    return ExitFileError;
  }
  if (status) CliFail(failure, status);
  Say(Counted(warned, "user") + " warned (messages to area " + std::to_string(area) + "), recorded in " +
      TorvexFile(WarnedFile) + "\n");
  return status;
}

}  // namespace

// Gives the day as a count from 1970-01-01, so that dates can be compared and shifted by plain
// arithmetic. Year holds years since 1900: 70 with month 1 and day 1 gives day 0. For an empty or
// impossible date it returns false and leaves day as it was, so a caller that ignores the result
// keeps its earlier value.
bool DayOf(const RecordDate& d, int32_t& day) {
  if (IsEmptyDate(d) || !ValidDate(d)) return false;
  using namespace std::chrono;
  day = int32_t(sys_days(year_month_day(year(1900 + d.Year), month(d.Month), std::chrono::day(d.Day)))
                    .time_since_epoch()
                    .count());
  return true;
}

RecordDate DateOfDay(int32_t day) {
  using namespace std::chrono;
  year_month_day ymd{sys_days(std::chrono::days(day))};
  // The year must fit one byte counted from 1900, hence 1900 to 2155. A large --days or --grace
  // can lead outside that; the year is then held at the nearer end instead of wrapping round,
  // while day and month stay as computed.
  int y = std::clamp(int(ymd.year()), 1900, 2155);
  return RecordDate{uint8_t(unsigned(ymd.day())), uint8_t(unsigned(ymd.month())), uint8_t(y - 1900)};
}

std::string IsoDay(int32_t day) { return IsoDate(DateOfDay(day)); }

int32_t Today() {
  int32_t day = 0;
  DayOf(DaysFromToday(0), day);
  return day;
}

std::string ShownName(const UserRecord& r) {
  return TerminalSafe(FromCp437(r.Name, strnlen(r.Name, sizeof r.Name)));
}

std::string TorvexFile(const char* name) { return SystemPath + "TORVEX/" + name; }

bool MakeTorvexDir(std::string& error) {
  if (MakeDirectoryLike(SystemPath + "TORVEX", SystemFiles())) return true;
  error = "cannot make " + SystemPath + "TORVEX/: " + std::strerror(errno);
  return false;
}

// Closing the descriptor gives the lock back, so it is held for as long as the object lives. A
// negative fd stands for a file that was not opened.
TorvexLock::~TorvexLock() {
  if (fd >= 0) close(fd);
}

bool LockTorvexFiles(TorvexLock& lock, std::string& error) {
  std::string path = TorvexFile("LOCK");
  lock.fd = OpenFileLike(path, O_RDWR | O_CLOEXEC, SystemFiles());
  if (lock.fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // The lock is first tried without waiting, just so that the sysop can be told why the run stands
  // still. CliFail is used for its message here, and its result is dropped. The second form waits,
  // and is tried again when a signal interrupts it.
  if (LockRange(lock.fd, F_WRLCK, 0, 0, false) == 0) return true;
  CliFail("another run is writing the files of " + SystemPath + "TORVEX/: waiting for it", 0);
  while (LockRange(lock.fd, F_WRLCK, 0, 0, true) != 0)
    if (errno != EINTR) {
      error = "cannot lock " + path + ": " + std::strerror(errno);
      return false;
    }
  return true;
}

// Writes the new content beside the old and renames it into place, so a reader finds either the
// old file or the new one, never half of one. On failure the temporary is removed and the old file
// is untouched.
bool ReplaceTorvexFile(const std::string& path, const std::string& bytes, std::string& error, bool sync) {
  // The writers of TORVEX/ hold its lock, and MSGTMP is the run's own: the
  // temporary name is free once a stopped run's leftover is gone.
  std::string temp = path + ".NEW";
  unlink(temp.c_str());
  int fd = CreateFileLike(temp, O_WRONLY | O_CLOEXEC, SystemFiles());
  bool ok = fd >= 0 && WriteAll(fd, bytes) && (!sync || fsync(fd) == 0);
  // errno is saved at once, because the close and the unlink that follow may change it. A failing
  // close is itself an error, but does not hide an earlier one.
  int err = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    error = "cannot write " + path + ": " + std::strerror(err);
    return false;
  }
  // The rename is an entry in the directory, which needs its own sync to outlast a crash. The path
  // is cut after its last slash: "/bbs/TORVEX/WARNED.CSV" gives "/bbs/TORVEX/".
  if (sync) SyncDirectory(path.substr(0, path.rfind('/') + 1));
  return true;
}

// A file that does not exist is no error: the result is true with found false and no rows, as on
// the first run. lines runs parallel to rows and gives the line number of each for messages.
bool ReadTorvexRows(const std::string& path, std::vector<std::vector<std::string>>& rows, std::vector<int>& lines,
                    bool& found, std::string& error) {
  std::string bytes;
  rows.clear();
  lines.clear();
  found = ReadWholeFile(path, bytes);
  if (!found) {
    if (errno == ENOENT) return true;
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (ParseCsv(bytes, rows, lines, error)) return true;
  error = path + ": " + error;
  return false;
}

// A row that cannot be understood stops the read instead of being skipped: Warn rewrites the file
// from this map, and a skipped row would be lost for good. After a false result the map may be
// partly filled and is not to be used. Of two rows for one record the later one counts.
bool ReadWarnings(Warnings& warnings, std::string& error) {
  warnings.clear();
  std::string path = TorvexFile(WarnedFile);
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;
  bool found = false;
  if (!ReadTorvexRows(path, rows, lines, found, error)) return false;
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (row.size() == 1 && row[0].empty()) continue;
    Warning w;
    int64_t record = 0;
    RecordDate warned{};
    std::string why;
    // The column count is tested first, since the tests after it index up to row[4] and run only
    // if those before them passed.
    bool ok = row.size() == 5 && ParseCount("record", row[0], 1, 32767, record, why) &&
              ToCp437(CsvTextIn(row[1]), w.name, why) && ParseIsoDate(row[2], warned, why) &&
              DayOf(warned, w.warned) && ParseIsoDate(row[3], w.lastDate, why) && ParseTime(row[4], w.lastTime);
    if (!ok) {
      error = path + ": line " + std::to_string(lines[i]) +
              " is no warning (record,name,warned,last_date,last_time); mend or remove it";
      return false;
    }
    w.record = int32_t(record - 1);
    warnings[w.record] = w;
  }
  return true;
}

// The options that decide who is met, without those of the stages. ParseInactiveRules also looks
// for --as-of, which CliInactive adds to its own list.
const std::vector<OptionSpec>& InactiveRuleOptions() {
  static const std::vector<OptionSpec> specs = {
      {"--days", true}, {"--since", true}, {"--grace", true}, {"--exempt-level", true}, {"--exempt-flags", true}};
  return specs;
}

// Turns the options into one cutoff day, the last day a call may lie on for the user to be met.
// asOf is settled first because --days counts back from it.
bool ParseInactiveRules(const Arguments& a, InactiveRules& rules, std::string& error) {
  rules = InactiveRules{};
  rules.asOf = Today();
  RecordDate date{};
  if (a.Has("--as-of")) {
    if (!ParseDateOption("--as-of", a.Value("--as-of"), date, error)) return false;
    DayOf(date, rules.asOf);
  }
  if (a.Has("--days") && a.Has("--since")) {
    error = "--days and --since exclude each other";
    return false;
  }
  int64_t days = 365;
  if (a.Has("--since")) {
    if (!ParseDateOption("--since", a.Value("--since"), date, error)) return false;
    DayOf(date, rules.cutoff);
    // One day back, because a call on the named day itself is a call since then: --since
    // 2024-03-01 gives a cutoff of 2024-02-29.
    rules.cutoff -= 1;
    rules.said = "since " + IsoDate(date);
  } else {
    if (a.Has("--days") && !ParseCount("--days", a.Value("--days"), 1, 65535, days, error)) return false;
    // With --days 30 as of 2024-03-31 the cutoff is 2024-03-01, and a last call on that day is
    // still met.
    rules.cutoff = rules.asOf - int32_t(days);
    rules.said = "for " + Counted(int(days), "day");
  }
  if (a.Has("--grace") && !ParseCount("--grace", a.Value("--grace"), 0, 65535, rules.grace, error)) return false;
  if (a.Has("--exempt-level") &&
      !ParseCount("--exempt-level", a.Value("--exempt-level"), 0, 65535, rules.exemptLevel, error))
    return false;
  if (a.Has("--exempt-flags") && !ParseFlagLetters(a.Value("--exempt-flags"), rules.exemptFlags, error)) {
    error = "--exempt-flags: " + error;
    return false;
  }
  return true;
}

// The one place that decides about a user, used by the scan and again by DeleteRecord. It needs
// the online list to have been refreshed before. The result points into warnings, which must
// outlive it. The stage is filled in even for users left out, so callers have to look at leave
// first.
Judgement Judge(const UserRecord& r, int32_t number, const InactiveRules& rules, const Warnings& warnings) {
  Judgement j;
  int32_t day = 0;
  // A user with no last call is measured by his first date instead. The tests below stop at the
  // first that holds, so a deleted user with a recent call counts as active. A negative
  // exemptLevel switches the level test off.
  bool never = IsEmptyDate(r.LastDate);
  // Left out are the users who would be met but for the reason.
  if (!DayOf(never ? r.FirstDate : r.LastDate, day)) j.leave = Leave::NoDate;
  else if (day > rules.cutoff) j.leave = Leave::Active;
  else if (r.UserFlags & UfDeleted) j.leave = Leave::Deleted;
  else if (r.Name[0] == 0) j.leave = Leave::NoName;
  else if (r.UserFlags & UfNoKill) j.leave = Leave::NoKill;
  else if (rules.exemptLevel >= 0 && r.Level >= rules.exemptLevel) j.leave = Leave::ExemptLevel;
  else if (r.AccessFlags & rules.exemptFlags) j.leave = Leave::ExemptFlags;
  // His last call is written when he hangs up: on line now, he is calling.
  else if (IsUserOnlineAsRead(r)) j.leave = Leave::OnLine;
  else j.leave = Leave::Met;
  auto it = warnings.find(number);
  // The name must match as well as the number: a record may have passed to another user since, and
  // he must not be deleted on a warning sent to the one before him.
  if (it != warnings.end() && FoldedName(r) == FoldName(it->second.name)) {
    j.warning = &it->second;
    j.calledSince = !SameCall(it->second, r);
    j.due = it->second.warned + int32_t(rules.grace);
  }
  // A call since the warning cancels it and sends the user back to the start. Otherwise the due
  // day itself is enough: warned on day 100 with a grace of 30, he waits through day 129 and may
  // be deleted on day 130.
  if (!j.warning || j.calledSince) j.stage = Stage::Warn;
  else j.stage = j.due <= rules.asOf ? Stage::Delete : Stage::Waiting;
  return j;
}

bool ScanInactive(const InactiveRules& rules, const Warnings& warnings, InactiveScan& scan) {
  scan = InactiveScan{};
  RefreshOnlineList();
  return ForEachUser([&](const UserRecord& r, int32_t n) {
    Judgement j = Judge(r, n, rules, warnings);
    // Counts every outcome, met and active included, though InactiveSummary names just the reasons
    // that kept back a user who would otherwise be met.
    ++scan.left[int(j.leave)];
    if (j.leave == Leave::Met)
      scan.met.push_back({n, FieldText(r.Name), r.Level, r.LastDate, r.LastTime, r.FirstDate, j});
    return true;
  });
}

std::string MetLine(const MetUser& u) {
  std::string line = "record " + std::to_string(u.number + 1) + " (" +
                     TerminalSafe(FromCp437(u.name.data(), u.name.size())) + "): ";
  if (IsEmptyDate(u.lastDate)) line += "never called (first call " + IsoDate(u.firstDate) + ")";
  else line += "last call " + IsoDate(u.lastDate);
  line += ", level " + std::to_string(u.level) + ", ";
  const Judgement& j = u.judged;
  if (!j.warning) line += "not warned";
  else line += "warned " + IsoDay(j.warning->warned) + (j.calledSince ? ", called since" : "");
  switch (j.stage) {
    case Stage::Warn: return line + "; next: --warn";
    case Stage::Waiting: return line + "; next: --delete from " + IsoDay(j.due);
    case Stage::Delete: return line + "; next: --delete";
  }
  return line;
}

std::string InactiveSummary(const InactiveRules& rules, const InactiveScan& scan) {
  // Indexed by the value of Stage, and printed below by position: the stages must be numbered 0
  // for Warn, 1 for Waiting and 2 for Delete, or the counts appear under the wrong words.
  int stages[3] = {};
  for (const MetUser& u : scan.met) ++stages[int(u.judged.stage)];
  size_t met = scan.met.size();
  std::string text = Counted(int(met), "user") + (met == 1 ? " has" : " have") + " not called " + rules.said +
                     " (last call on or before " + IsoDay(rules.cutoff) + ")";
  if (!scan.met.empty())
    text += ": " + std::to_string(stages[0]) + " to warn, " + std::to_string(stages[1]) + " warned, " +
            std::to_string(stages[2]) + " to delete";
  // clang-format off
  static const std::pair<Leave, const char*> reasons[] = {
      {Leave::Deleted, "deleted"},          {Leave::NoName, "with no name"},
      {Leave::NoKill, "flagged no_kill"},   {Leave::OnLine, "on line"},
      {Leave::ExemptLevel, "at an exempt level"}, {Leave::ExemptFlags, "holding an exempt flag"},
      {Leave::NoDate, "with no call date"},
  };
  // clang-format on
  std::string left;
  for (const auto& [leave, why] : reasons)
    if (int n = scan.left[int(leave)]) left += (left.empty() ? "" : ", ") + std::to_string(n) + " " + why;
  return text + (left.empty() ? "" : "; left out: " + left);
}

int CliInactive(const HostSettings& s, const CliArgs& args) {
  std::vector<OptionSpec> specs = InactiveRuleOptions();
  specs.insert(specs.end(), {{"--as-of", true},
                             {"--warn", false},
                             {"--delete", false},
                             {"--yes", false},
                             {"--max", true},
                             {"--quiet", false},
                             {"--area", true},
                             {"--subject", true}});
  Arguments a;
  // A result of zero or more is an exit status and ends the run; a negative one means the
  // arguments were parsed and the command goes on.
  if (int st = CommandArguments("inactive", args, specs, false, a); st >= 0) return st;
  if (!a.words.empty()) return CliFail("inactive: unexpected argument '" + a.words[0] + "'", ExitUsage);
  quiet = a.Has("--quiet");
  bool warn = a.Has("--warn"), remove = a.Has("--delete"), yes = a.Has("--yes");
  if (warn && remove) return CliFail("--warn and --delete exclude each other: one stage a run", ExitUsage);
  if (a.Has("--as-of") && yes)
    return CliFail("--as-of shows who will be met on that day; it takes no --yes", ExitUsage);
  if (!warn && !remove && (yes || a.Has("--max")))
    return CliFail("--yes and --max go with --warn or --delete", ExitUsage);
  if (!warn && (a.Has("--area") || a.Has("--subject")))
    return CliFail("--area and --subject go with --warn", ExitUsage);
  InactiveRules rules;
  std::string error;
  if (!ParseInactiveRules(a, rules, error)) return CliFail("inactive: " + error, ExitUsage);
  // -1 marks --max as not given, which brings in the limit of half the user base in Refusals.
  // --max 0 is a real limit and refuses any change at all.
  int64_t max = -1;
  if (a.Has("--max") && !ParseCount("--max", a.Value("--max"), 0, 32767, max, error))
    return CliFail(error, ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  // Checked before either stage starts. Delete tests this again for itself, but Warn does not, so
  // this is the line that keeps it from posting.
  if (yes && CliReadOnly())
    return CliFail("the user base is open for reading only: nothing was done", ExitFileError);
  // Warn goes off before the warnings are read here, as it has to read them itself under its lock.
  // The report and the deletion only read that file and take no lock.
  if (warn) return Warn(rules, a, yes, max);
  Warnings warnings;
  if (!ReadWarnings(warnings, error)) return CliFail(error, ExitFileError);
  InactiveScan scan;
  if (!ScanInactive(rules, warnings, scan)) return CliFail("the user base could not be read", ExitFileError);
  if (remove) return Delete(rules, warnings, scan, yes, max);
  return Report(rules, scan);
}
