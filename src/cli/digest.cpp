// expiring and digest: what the coming days bring, and one report for cron
// of what changed and what wants a look.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "cli/check.h"
#include "cli/codec.h"
#include "cli/common.h"
#include "cli/month.h"
#include "cli/names.h"
#include "cli/output.h"
#include "host/services/services.h"
#include "record/dates.h"

namespace {

constexpr const char* DigestFile = "DIGEST.CSV";
// Both ends count: on 1 June the range runs from 1 June through 8 June.
constexpr int DigestExpiryDays = 7;

std::string FlagLetters(uint32_t flags) {
  std::string out;
  for (int n = 1; n <= 32; ++n)
    if (flags & FlagBit(n)) out += FlagLetter(n);
  return out.empty() ? "none" : out;
}

std::string RecordText(int32_t number, const UserRecord& r) {
  // Record numbers count from 0 in the code and from 1 in what the user reads.
  return "record " + std::to_string(number + 1) + " (" + ShownName(r) + ")";
}

// ---- the last digest: when, and how many records the base held then ----

struct LastDigest {
  bool known = false;
  std::string time;  // local, 2025-06-01T04:00:00
  // The day number of the date in time, compared with first-call days when the base has shrunk.
  int32_t day = 0;
  // Also the index of the first record added since, as long as the base has not shrunk.
  int64_t records = 0;
};

// A missing file is no error: it returns true with known still false, which Added reports as the
// first digest. A file that is there but cannot be parsed returns false, so CliDigest stops before
// it would replace it.
bool ReadLastDigest(LastDigest& last, std::string& error) {
  std::string path = TorvexFile(DigestFile);
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;
  bool found = false;
  std::string why;
  if (!ReadTorvexRows(path, rows, lines, found, why)) {
    if (!found) {
      error = why;
      return false;
    }
    rows.clear();  // said below as no record of a digest
  }
  if (!found) return true;
  RecordDate date{};
  // Row 0 is the header and row 1 the values. The size tests come first because the later ones
  // index into row 1. Only the first ten characters of the time, the date, are parsed.
  if (rows.size() < 2 || rows[1].size() != 2 || rows[1][0].size() < 10 ||
      !ParseIsoDate(rows[1][0].substr(0, 10), date, why) || !DayOf(date, last.day) ||
      !ParseCount("records", rows[1][1], 0, 32767, last.records, why)) {
    error = path + " is no record of a digest (time,records); mend or remove it";
    return false;
  }
  last.known = true;
  last.time = rows[1][0];
  return true;
}

// The fixed layout lets CliDigest cut it by position: 2025-06-01T04:00:00 gives the date from the
// first 10 characters and the time from character 11 on.
std::string LocalNow() { return LocalTimeText(time(nullptr), "%Y-%m-%dT%H:%M:%S"); }

// ---- likely duplicates: the same phone or birth date, a similar name ----

size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the usual edit distance table, reused for each letter of a. Before round i, row[j]
  // is the distance from the first i - 1 letters of a to the first j of b.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs it as its diagonal. "ann
      // smith" against "an smyth" ends at 2: one letter dropped, one replaced.
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The last word of a folded name.
std::string Surname(const std::string& folded) {
  // Trailing spaces are passed over first, so "john smith  " still gives "smith"; a name of
  // nothing but spaces gives an empty text.
  size_t end = folded.find_last_not_of(' ');
  if (end == std::string::npos) return "";
  size_t start = folded.find_last_of(' ', end);
  start = start == std::string::npos ? 0 : start + 1;
  return folded.substr(start, end - start + 1);
}

// Folded names alike: the surnames begin with the same four letters (or are
// the same, when shorter), or the whole names are two edits apart at most.
bool SimilarNames(const std::string& a, const std::string& b) {
  // "smith" and "smitty" agree on "smit" and match. "lee" and "leeds" do not match here, since
  // "lee" is compared with "leed", but they are two edits apart and may still pass by the whole
  // name.
  std::string sa = Surname(a), sb = Surname(b);
  if (!sa.empty() && sa.substr(0, 4) == sb.substr(0, 4)) return true;
  return EditDistance(a, b) <= 2;
}

// A phone number by its digits; fewer than 7 are no number to go by.
std::string PhoneKey(const char* field, size_t size) {
  // Stops at a NUL or at the field's size, so a field filled to its last byte needs no NUL.
  // "555-0100" gives 5550100; with an area code in front the key is longer and does not match it.
  // An empty result tells the caller to ignore the number.
  std::string digits;
  for (size_t i = 0; i < size && field[i]; ++i)
    if (field[i] >= '0' && field[i] <= '9') digits += field[i];
  return digits.size() >= 7 ? digits : "";
}

// A shared value that stands in more records than this is a placeholder
// ("000-0000"), not a person: its records are not compared.
constexpr size_t LargestGroup = 100;

// Works in two passes: the scan files each record under the phones and birth date it holds, then
// names are compared only within a group. This avoids comparing every user with every other; a
// full group of 100 takes 4950 comparisons.
void Duplicates(std::string& out) {
  std::map<std::string, std::vector<int32_t>> groups;             // "phone 5550100" / "birth date 1962-03-14"
  std::map<int32_t, std::pair<std::string, std::string>> people;  // folded, and as shown
  ForEachUser([&](const UserRecord& r, int32_t n) {
    if ((r.UserFlags & UfDeleted) || r.Name[0] == 0) return true;
    bool kept = false;
    // A set, so that a user with the same voice and data number joins that group once and is not
    // paired with himself.
    std::set<std::string> keys;
    for (const std::string& phone :
         {PhoneKey(r.VoicePhone, sizeof r.VoicePhone), PhoneKey(r.DataPhone, sizeof r.DataPhone)})
      if (!phone.empty()) keys.insert("phone " + phone);
    int32_t day = 0;
    if (DayOf(r.BirthDate, day)) keys.insert("birth date " + IsoDate(r.BirthDate));
    for (const std::string& key : keys) {
      groups[key].push_back(n);
      kept = true;
    }
    // Names are kept only for records that stand in some group, as no others are looked up below.
    if (kept) people[n] = {FoldedName(r), ShownName(r)};
    return true;
  });
  std::map<std::pair<int32_t, int32_t>, std::string> pairs;  // records, what they share
  std::string skipped;
  for (const auto& [key, members] : groups) {
    if (members.size() > LargestGroup) {
      skipped += "  the " + key + " stands in " + std::to_string(members.size()) + " records: not compared\n";
      continue;
    }
    for (size_t i = 0; i < members.size(); ++i)
      for (size_t j = i + 1; j < members.size(); ++j) {
        if (!SimilarNames(people[members[i]].first, people[members[j]].first)) continue;
        // A pair that meets in two groups gets one entry. Each group lists its records in scan
        // order, so the pair's key is the same both times. The groups are walked in key order,
        // giving "the same birth date 1962-03-14 and phone 5550100".
        std::string& shared = pairs[{members[i], members[j]}];
        shared += (shared.empty() ? "the same " : " and ") + key;
      }
  }
  out += "Likely duplicate accounts: " + std::to_string(pairs.size()) + "\n";
  for (const auto& [pair, shared] : pairs)
    out += "  records " + std::to_string(pair.first + 1) + " (" + people[pair.first].second + ") and " +
           std::to_string(pair.second + 1) + " (" + people[pair.second].second + "): " + shared + "\n";
  out += skipped;
}

// ---- the digest's other parts ----

void Added(const LastDigest& last, std::string& out) {
  int32_t count = CliCount();
  if (!last.known) {
    out += "Users added: this is the first digest; the next lists the users added after it\n";
    return;
  }
  std::string lines;
  int added = 0;
  // Fewer records than then: a purge renumbered them, and the first calls tell.
  bool purged = last.records > count;
  ForEachUser([&](const UserRecord& r, int32_t n) {
    int32_t first = 0;
    // Indexes count from 0: if the base held 120 records last time, index 120, shown as record
    // 121, is the first new one. After a purge the day of the last digest itself counts as well,
    // so a user may be listed twice rather than missed.
    bool isNew = purged ? DayOf(r.FirstDate, first) && first >= last.day : n >= last.records;
    if (!isNew) return true;
    ++added;
    lines += "  " + RecordText(n, r) + ", first call " +
             (IsEmptyDate(r.FirstDate) ? "none" : IsoDate(r.FirstDate)) + ", level " + std::to_string(r.Level) +
             "\n";
    return true;
  });
  out += "Users added since the last digest (" + TerminalSafe(last.time) + ", " +
         Counted(int(last.records), "record") + "): " + std::to_string(added) +
         (purged ? " (the base holds fewer records now: users who first called since)" : "") + "\n" + lines;
}

void Expiring(std::string& out) {
  auto users = ExpiringUsers(DigestExpiryDays);
  out += "Users who expire in the next " + std::to_string(DigestExpiryDays) +
         " days: " + std::to_string(users.size()) + "\n";
  for (const auto& [number, r] : users) out += "  " + ExpiryLine(r, number) + "\n";
}

// Adds to out only once the warnings and the scan have both succeeded; on failure error says why
// and the digest is given up.
bool Inactive(const InactiveRules& rules, std::string& out, std::string& error) {
  Warnings warnings;
  InactiveScan scan;
  if (!ReadWarnings(warnings, error)) return false;
  if (!ScanInactive(rules, warnings, scan)) {
    error = "the user base could not be read";
    return false;
  }
  out += "Inactive users: " + InactiveSummary(rules, scan) + "\n";
  for (const MetUser& u : scan.met) out += "  " + MetLine(u) + "\n";
  return true;
}

bool Check(std::string& out) {
  std::string bytes, found;
  bool read = ForEachUser([&](const UserRecord& r, int32_t) {
    // CheckBase takes the base as one block of bytes, so the records are laid end to end,
    // UserRecordSize bytes each.
    bytes.append(reinterpret_cast<const char*>(&r), UserRecordSize);
    return true;
  });
  if (!read) return false;
  Findings f;
  f.text = &found;
  std::vector<size_t> misnumbered;
  CheckBase(SystemPath, bytes, f, misnumbered);
  out += "What check finds: " + Counted(f.problems, "problem") + (f.problems ? " (torvex check says more)" : "") +
         "\n";
  // Indents each finding by two spaces. It relies on every line of found ending in a newline,
  // since the next one starts just after it.
  for (size_t at = 0; at < found.size();) {
    size_t end = found.find('\n', at);
    out += "  " + found.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return true;
}

// The digest as one message of the host's message service, from the sysop
// (the caller, --user) to himself.
bool PostDigest(const std::string& text, int area, const std::string& day, std::string& error) {
  std::string cp437, body;
  // Converted before anything is written, so a character CP437 lacks leaves the message file
  // untouched.
  if (!ToCp437(text, cp437, error)) return false;
  // The message text has CR LF line ends, the report only LF.
  for (char c : cp437) body += c == '\n' ? std::string("\r\n") : std::string(1, c);
  if (!HostMakeMsgTmp() || !ReplaceTorvexFile(MsgTmpPath + "MSGTMP", body, error, false)) {
    error = "the message text could not be written: " + error;
    return false;
  }
  std::string sysop = FieldText(CurrentUser.Name), subject = "TORVEX digest " + day;
  // Discards a notice left from earlier, so that the one taken after the post can only come from
  // the post. That notice is the sole sign of failure: an empty one means the message was posted.
  CliTakeNotice();
  HostPostMessage(sysop.c_str(), sysop.c_str(), subject.c_str(), area, 1);
  error = CliTakeNotice();
  return error.empty();
}

}  // namespace

// Used by both commands, so their lines agree. The number is the index from 0, as the scan gives
// it.
std::string ExpiryLine(const UserRecord& r, int32_t number) {
  return RecordText(number, r) + " on " + IsoDate(r.ExpDate) + ": level " + std::to_string(r.Level) + " becomes " +
         std::to_string(r.ExpLevel) + ", flags on " + FlagLetters(r.ExpFlagsOn) + ", flags off " +
         FlagLetters(r.ExpFlagsOff);
}

// Takes users whose expiry day lies from today to today + days, both included; those already past,
// deleted records and dates DayOf refuses are left out. The records are copied, so the result
// stays valid after the scan. Both callers keep days within 65535, which fits the cast.
std::vector<std::pair<int32_t, UserRecord>> ExpiringUsers(int64_t days) {
  int32_t today = Today(), last = today + int32_t(days);
  std::vector<std::pair<int32_t, UserRecord>> users;
  ForEachUser([&](const UserRecord& r, int32_t n) {
    int32_t day = 0;
    if (!(r.UserFlags & UfDeleted) && DayOf(r.ExpDate, day) && day >= today && day <= last)
      users.emplace_back(n, r);
    return true;
  });
  // Soonest first; being stable, the sort keeps users of the same day in scan order. DayOf's
  // result needs no test here because each date already passed it above.
  std::stable_sort(users.begin(), users.end(), [](const auto& a, const auto& b) {
    int32_t x = 0, y = 0;
    DayOf(a.second.ExpDate, x);
    DayOf(b.second.ExpDate, y);
    return x < y;
  });
  return users;
}

int CliExpiring(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  // Any status from 0 up ends the command, 0 being help already printed.
  if (int st = CommandArguments("expiring", args, {{"--within", true}, {"--format", true}}, false, a); st >= 0)
    return st;
  if (!a.words.empty()) return CliFail("expiring: unexpected argument '" + a.words[0] + "'", ExitUsage);
  int64_t days = 30;
  std::string error;
  OutputFormat format;
  if (a.Has("--within") && !ParseCount("--within", a.Value("--within"), 0, 65535, days, error))
    return CliFail(error, ExitUsage);
  if (!ParseOutputFormat(a.Value("--format"), format, error)) return CliFail(error, ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  auto users = ExpiringUsers(days);
  std::string range = "from " + IsoDay(Today()) + " to " + IsoDay(Today() + int32_t(days));
  // An empty result has its own exit status, so a script can tell it from a list.
  if (users.empty())
    return CliFail("no user expires in the next " + Counted(int(days), "day") + " (" + range + ")", ExitNoMatch);
  if (format == OutputFormat::Table) {
    std::string out;
    for (const auto& [number, r] : users) out += ExpiryLine(r, number) + "\n";
    out += Counted(int(users.size()), "user") + (users.size() == 1 ? " expires " : " expire ") + range + "\n";
    std::fputs(out.c_str(), stdout);
    return ExitNormal;
  }
  // The other formats go through the row writer. FindColumn returns null for an unknown name, so
  // each name here must be one of the codec's columns.
  RowWriter w;
  w.format = format;
  for (const char* name :
       {"record", "name", "exp_date", "level", "exp_level", "access_flags", "exp_flags_on", "exp_flags_off"})
    w.columns.push_back(FindColumn(name));
  BeginRows(w);
  for (const auto& [number, r] : users) WriteRow(w, r, number);
  EndRows(w);
  return ExitNormal;
}

int CliDigest(const HostSettings& s, const CliArgs& args) {
  std::vector<OptionSpec> specs = InactiveRuleOptions();
  specs.push_back({"--post", true});
  Arguments a;
  if (int st = CommandArguments("digest", args, specs, false, a); st >= 0) return st;
  if (!a.words.empty()) return CliFail("digest: unexpected argument '" + a.words[0] + "'", ExitUsage);
  // 0 means print to standard output; --post takes 1 and up, so the two cannot be confused.
  int64_t area = 0;
  std::string error;
  if (a.Has("--post") && !ParseCount("--post", a.Value("--post"), 1, 65535, area, error))
    return CliFail(error, ExitUsage);
  InactiveRules rules;
  if (!ParseInactiveRules(a, rules, error)) return CliFail("digest: " + error, ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  // Held from the read of the last digest to the write of this one.
  TorvexLock lock;
  if (!MakeTorvexDir(error) || !LockTorvexFiles(lock, error)) return CliFail(error, ExitFileError);
  LastDigest last;
  if (!ReadLastDigest(last, error)) return CliFail(error, ExitFileError);
  // Taken once, so the heading, the subject of the message and the saved time agree even when the
  // run passes midnight.
  std::string now = LocalNow();
  int32_t count = CliCount();
  // The whole report is gathered in out before any of it is shown, so a part that fails leaves no
  // half digest behind.
  std::string out = "TORVEX digest of " + now.substr(0, 10) + " " + now.substr(11) + ", " +
                    TerminalSafe(SystemPath) + ": " + Counted(count, "record") + "\n\n";
  Added(last, out);
  out += "\n";
  Expiring(out);
  out += "\n";
  if (!Inactive(rules, out, error)) return CliFail(error, ExitFileError);
  out += "\n";
  if (!Check(out)) return CliFail("the user base could not be read", ExitFileError);
  out += "\n";
  Duplicates(out);
  if (area) {
    if (!PostDigest(out, int(area), now.substr(0, 10), error))
      return CliFail("the digest was not posted: " + error, ExitFileError);
  } else {
    std::fputs(out.c_str(), stdout);
  }
  // Written only after the report was printed or posted: a failure before this leaves the old
  // record, and the next run still covers the same new users. The layout is what ReadLastDigest
  // expects, a header row and then a row such as 2025-06-01T04:00:00,120.
  std::string state = "time,records\r\n" + now + "," + std::to_string(count) + "\r\n";
  if (!ReplaceTorvexFile(TorvexFile(DigestFile), state, error)) return CliFail(error, ExitFileError);
  if (area) std::printf("digest posted to area %d\n", int(area));
  return ExitNormal;
}
