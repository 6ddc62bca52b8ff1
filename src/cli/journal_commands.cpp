// history and undo: the journal's entries listed, shown field by field and
// filtered by who and what, and an entry taken back.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "cli/access.h"
#include "cli/cli.h"
#include "cli/codec.h"
#include "cli/common.h"
#include "cli/journal_view.h"
#include "cli/output.h"
#include "cli/renumber.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "host/store/journal.h"
#include "host/store/userbase.h"
#include "record/fields.h"
#include "record/guard.h"

namespace {

int Fail(const std::string& message, int status = ExitFileError) { return CliFail(message, status); }

// A number of the command line: digits only, from 1.
bool PositiveNumber(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = static_cast<uint32_t>(std::stoul(text));
  return value >= 1;
}

std::string NameOf(const UserRecord& r) { return TerminalSafe(FromCp437(r.Name, strnlen(r.Name, sizeof r.Name))); }

std::string Plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// The field each byte of the record belongs to.
const std::array<uint16_t, UserRecordSize> FieldOfByte = [] {
  std::array<uint16_t, UserRecordSize> at{};
  for (size_t i = 0; i < RecordFieldCount; ++i)
    for (size_t k = 0; k < RecordFields[i].size; ++k) at[RecordFields[i].offset + k] = uint16_t(i);
  return at;
}();

// Marks the fields whose bytes in the runs differ between the run's new
// bytes and other (the run's old bytes when other is null).
void MarkFields(std::string_view runs, const UserRecord* other, std::vector<bool>& marked) {
  const char* now = reinterpret_cast<const char*>(other);
  JournalForEachRun(runs, [&](size_t offset, size_t length, const char* old, const char* fresh) {
    for (size_t k = 0; k < length; ++k)
      if ((now ? now[offset + k] : old[k]) != fresh[k]) marked[FieldOfByte[offset + k]] = true;
  });
}

std::string FieldNames(const std::vector<bool>& marked) {
  std::string names;
  for (size_t i = 0; i < RecordFieldCount; ++i) {
    if (!marked[i]) continue;
    if (!names.empty()) names += ", ";
    names += RecordFields[i].name;
  }
  return names.empty() ? "nothing" : names;
}

std::string Describe(const JournalHead& h) {
  std::string text = TerminalSafe(h.Command);
  if (h.Undoes) text += " (took back entry " + std::to_string(h.Undoes) + ")";
  return text;
}

// What history's listing keeps to: every criterion given must hold.
struct HistoryFilter {
  int32_t record = -1;       // --user-record / RECORD, from 0
  std::string operatorName;  // --operator: the Unix user's name, or his uid
  bool since = false;
  int64_t sinceTime = 0;               // --since
  const RecordField* field = nullptr;  // --field
};

// --since: an ISO date or Nd (N days before today), as the filter's dates
// are given; from that day's local midnight.
bool ParseSince(const std::string& text, int64_t& t, std::string& error) {
  RecordDate d{};
  bool days = text.size() >= 2 && text.size() <= 6 && text.back() == 'd' &&
              text.find_first_not_of("0123456789") == text.size() - 1;
  if (days) d = DaysFromToday(-std::stoll(text.substr(0, text.size() - 1)));
  else if (text.empty() || !ParseIsoDate(text, d, error)) {
    error = "--since takes a date YYYY-MM-DD or Nd (N days before today), not '" + text + "'";
    return false;
  }
  tm local{};
  local.tm_year = d.Year;
  local.tm_mon = d.Month - 1;
  local.tm_mday = d.Day;
  local.tm_isdst = -1;
  t = int64_t(mktime(&local));
  return true;
}

bool OperatorMatches(const JournalInfo& info, const std::string& name) {
  return info.known &&
         (info.user == name || std::to_string(info.uid) == name || "uid " + std::to_string(info.uid) == name);
}

// What an entry did, gathered chunk by chunk as it is read: one chunk in memory at a time.
struct EntryTouch {
  const HistoryFilter* filter;
  bool record = false;       // it changed the filter's record
  std::vector<bool> fields;  // the fields it changed (of that record, when one is asked)
  std::string whole;         // "added" or "removed" for that record
};

void Touch(EntryTouch& t, const JournalRecordView& r) {
  if (t.filter->record >= 0 && r.number != t.filter->record) return;
  t.record = true;
  if (r.kind == JournalKind::Changed) MarkFields(r.bytes, nullptr, t.fields);
  else {
    t.whole = r.kind == JournalKind::Added ? "added" : "removed";
    if (r.kind == JournalKind::Added) t.fields.assign(RecordFieldCount, true);
  }
}

std::string TouchedText(const EntryTouch& t) {
  std::string names = FieldNames(t.fields);
  if (t.whole.empty()) return names;
  if (t.whole == "added") return "added";
  return names == "nothing" ? t.whole : t.whole + ", then " + names;
}

// The entry read through scan, with what it touched; false when it cannot be read.
bool ScanWithTouch(const std::string& dir, uint32_t id, JournalScan& scan, EntryTouch& t, bool needRecords,
                   std::string& error) {
  t.fields.assign(RecordFieldCount, false);
  if (needRecords) {
    scan.chunk = [&](const JournalChunkHead& head, std::string_view body, uint64_t) {
      if (t.filter->record >= 0 && (t.filter->record < head.First || t.filter->record > head.Last)) return;
      JournalForEachRecord(body, [&](const JournalRecordView& r) { Touch(t, r); });
    };
    scan.blockOne = [&](const JournalRecordView& r) { Touch(t, r); };
  }
  return JournalScanEntry(dir, id, scan, error);
}

std::string StateText(const std::string& dir, uint32_t id, const JournalScan& scan) {
  std::string text;
  if (JournalEntryBusy(dir, id)) text += " (being written)";
  else if (scan.cutShort) text += " (cut short)";
  if (!scan.damaged.empty()) text += " (damaged in " + Plural(scan.damaged.size(), "part") + ")";
  return text;
}

bool Passes(const HistoryFilter& f, const JournalScan& scan, const EntryTouch& t) {
  if (f.record >= 0 && !t.record && scan.info.forgotten != f.record) return false;
  if (!f.operatorName.empty() && !OperatorMatches(scan.info, f.operatorName)) return false;
  if (f.since && scan.head.Time < f.sinceTime) return false;
  if (f.field && !t.fields[size_t(f.field - RecordFields)]) return false;
  return true;
}

int HistoryShow(const std::string& dir, uint32_t id, OutputFormat format, const HistoryFilter& f);

// history [RECORD] [filters]: the entries, newest first, one line each (or
// a JSON object each); with a record, only those that changed it, with the
// fields they changed. Then how far back the journal reaches. An entry that
// cannot be read is named and makes the status a file error.
int HistoryList(const std::string& dir, OutputFormat format, const HistoryFilter& f) {
  std::vector<uint32_t> ids;
  std::string error;
  if (!JournalListIds(dir, ids, error)) return Fail(error);
  bool table = format == OutputFormat::Table;
  if (table) std::printf("%8s  %-19s  %4s  %7s  %-16s  %s\n", "ENTRY", "TIME", "NODE", "RECORDS", "BY", "COMMAND");
  bool needRecords = f.record >= 0 || f.field;
  int unreadable = 0;
  uint32_t oldest = 0;
  int64_t oldestTime = 0;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    JournalScan scan;
    EntryTouch t{&f, false, {}, {}};
    if (!ScanWithTouch(dir, *it, scan, t, needRecords, error)) {
      if (table) std::printf("%8u  (unreadable: %s)\n", *it, TerminalSafe(error).c_str());
      else PrintJsonLine({{"type", "entry"}, {"entry", *it}, {"error", error}});
      ++unreadable;
      continue;
    }
    oldest = *it;
    oldestTime = scan.head.Time;
    if (!Passes(f, scan, t)) continue;
    if (!table) {
      nlohmann::json j = EntryJson(*it, scan);
      j["being_written"] = JournalEntryBusy(dir, *it);
      if (f.record >= 0) j["fields"] = TouchedText(t);
      PrintJsonLine(j);
      continue;
    }
    std::string what = EntryWhat(scan.head, scan.info) + StateText(dir, *it, scan);
    if (scan.info.forgotten >= 0)
      what += ": record " + std::to_string(int64_t(scan.info.forgotten) + 1) + " forgotten";
    else if (f.record >= 0) what += ": " + TouchedText(t);
    std::printf("%8u  %-19s  %4u  %7llu  %-16s  %s\n", *it, LocalTime(scan.head.Time).c_str(),
                unsigned(scan.head.Node), static_cast<unsigned long long>(scan.records),
                EntryWho(scan.info).c_str(), what.c_str());
    if (!scan.info.reason.empty()) std::printf("%8s  reason: %s\n", "", TerminalSafe(scan.info.reason).c_str());
  }
  if (table) {
    if (ids.empty()) std::printf("the journal holds no entries\n");
    else if (oldest)
      std::printf("the journal reaches back to entry %u of %s%s\n", oldest, LocalTime(oldestTime).c_str(),
                  ids.front() > 1 ? ("; older entries were removed to keep it within " +
                                     std::to_string(JournalKeepBytes >> 20) + " MB")
                                        .c_str()
                                  : "");
  }
  if (unreadable)
    return Fail(Plural(size_t(unreadable), "journal entry") + " could not be read (see above)", ExitFileError);
  return 0;
}

// history --show ID: every field the entry changed, old and new, record by
// record, as it reads them (a chunk at a time).
int HistoryShow(const std::string& dir, uint32_t id, OutputFormat format, const HistoryFilter& f) {
  std::vector<uint32_t> ids;
  std::string error;
  if (!JournalListIds(dir, ids, error)) return Fail(error);
  if (std::find(ids.begin(), ids.end(), id) == ids.end())
    return Fail("the journal holds no entry " + std::to_string(id) + " (see torvex history)", ExitUsage);
  BaseReader base(dir);
  bool table = format == OutputFormat::Table;
  std::string out;
  auto flush = [&] {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  };
  auto block = [&](const JournalRecordView& r) {
    if (f.record >= 0 && r.number != f.record) return;
    UserRecord now;
    bool have = base.Read(r.number, now);
    ForEachFieldChange(r, have ? &now : nullptr, [&](const EntryFieldChange& c) {
      if (f.field && c.field != f.field) return;
      if (table) out += FieldChangeLine(c) + "\n";
      else PrintJsonLine(FieldChangeJson(id, c));
    });
  };
  // Read twice: first its head and counts, then its records, a chunk at a time.
  JournalScan scan;
  if (!JournalScanEntry(dir, id, scan, error)) return Fail(error);
  if (!table) {
    PrintJsonLine(EntryJson(id, scan));
  } else {
    std::printf("entry %u: %s%s, %s, node %u, by %s: %s\n", id, EntryWhat(scan.head, scan.info).c_str(),
                StateText(dir, id, scan).c_str(), LocalTime(scan.head.Time).c_str(), unsigned(scan.head.Node),
                EntryWho(scan.info).c_str(), Plural(size_t(scan.records), "record").c_str());
    if (!scan.info.reason.empty()) std::printf("reason: %s\n", TerminalSafe(scan.info.reason).c_str());
    if (scan.info.forgotten >= 0)
      std::printf("record %lld was forgotten: his texts and dates were blanked, and his old bytes removed from the "
                  "journal and the backups\n",
                  static_cast<long long>(scan.info.forgotten) + 1);
  }
  JournalScan records;
  records.chunk = [&](const JournalChunkHead& head, std::string_view body, uint64_t) {
    if (f.record >= 0 && (f.record < head.First || f.record > head.Last)) return;
    JournalForEachRecord(body, block);
    flush();
  };
  records.blockOne = [&](const JournalRecordView& r) {
    block(r);
    flush();
  };
  records.damage = [&](const JournalDamage& d) {
    if (table)
      out += "bytes " + std::to_string(d.offset) + " to " + std::to_string(d.offset + d.length - 1) +
             " of the entry are damaged: what they changed cannot be shown\n";
  };
  if (!JournalScanEntry(dir, id, records, error)) return Fail(error);
  flush();
  if (table && scan.cutShort) std::printf("the entry was cut short: the records above are those it holds\n");
  return 0;
}

// Parses history's options; the status to return, or -1 to go on.
int HistoryArguments(const CliArgs& args, const std::string& dir, HistoryFilter& f, OutputFormat& format,
                     uint32_t& show) {
  Arguments a;
  if (int st = CommandArguments("history", args,
                                {{"--show", true},
                                 {"--format", true},
                                 {"--user-record", true},
                                 {"--operator", true},
                                 {"--since", true},
                                 {"--field", true}},
                                false, a);
      st >= 0)
    return st;
  std::string error;
  format = OutputFormat::Table;
  if (a.Has("--format") && (!ParseOutputFormat(a.Value("--format"), format, error) || format == OutputFormat::Csv))
    return Fail("history: --format takes table or jsonl", ExitUsage);
  std::string record = a.Has("--user-record") ? a.Value("--user-record") : "";
  if (a.words.size() > 1 || (a.words.size() == 1 && a.Has("--user-record")))
    return Fail("history takes one record number, from 1, or none", ExitUsage);
  if (a.words.size() == 1) record = a.words[0];
  if (!record.empty() || a.Has("--user-record")) {
    uint32_t n = 0;
    if (!PositiveNumber(record, n)) return Fail("history takes one record number, from 1, or none", ExitUsage);
    BaseReader base(dir);
    if (base.count < 0) return Fail("cannot read " + UserBasePath(dir) + ": " + std::strerror(errno));
    if (int64_t(n) > base.count)
      return Fail("record " + record + " is outside the user base (" + std::to_string(base.count) + " records)",
                  ExitUsage);
    f.record = int32_t(n - 1);
  }
  if (a.Has("--operator")) {
    f.operatorName = a.Value("--operator");
    if (f.operatorName.empty()) return Fail("history: --operator takes a user name or uid", ExitUsage);
  }
  if (a.Has("--since")) {
    f.since = true;
    if (!ParseSince(a.Value("--since"), f.sinceTime, error)) return Fail("history: " + error, ExitUsage);
  }
  if (a.Has("--field")) {
    f.field = FindRecordField(a.Value("--field").c_str());
    if (!f.field)
      return Fail("history: '" + a.Value("--field") + "' is no field (see torvex help fields)", ExitUsage);
  }
  show = 0;
  if (a.Has("--show") && !PositiveNumber(a.Value("--show"), show))
    return Fail("history: --show takes the number of a journal entry", ExitUsage);
  return -1;
}

}  // namespace

int CliHistory(const HostSettings& s, const CliArgs& args) {
  std::string dir = WithSlash(s.systemDir);
  HistoryFilter f;
  OutputFormat format;
  uint32_t show = 0;
  if (int st = HistoryArguments(args, dir, f, format, show); st >= 0) return st;
  return show ? HistoryShow(dir, show, format, f) : HistoryList(dir, format, f);
}

namespace {

bool Same(const UserRecord& a, const UserRecord& b) { return std::memcmp(&a, &b, UserRecordSize) == 0; }

bool Holds(const UserRecord& record, std::string_view runs, bool fresh) {
  const char* p = reinterpret_cast<const char*>(&record);
  bool holds = true;
  JournalForEachRun(runs, [&](size_t offset, size_t length, const char* old, const char* now) {
    holds = holds && std::memcmp(p + offset, fresh ? now : old, length) == 0;
  });
  return holds;
}

void Put(UserRecord& record, std::string_view runs, bool fresh) {
  char* p = reinterpret_cast<char*>(&record);
  JournalForEachRun(runs, [&](size_t offset, size_t length, const char* old, const char* now) {
    std::memcpy(p + offset, fresh ? now : old, length);
  });
}

// What undo does to each record of the entry.
struct UndoRecord {
  std::vector<const JournalRecord*> blocks;  // the entry's blocks of it, in order
  enum {
    Pending,
    Restored,
    AlreadyBefore,
    ChangedSince,
    OnLine,
    Removed,        // an addition cut off the end of the file
    MarkedDeleted,  // an addition left as a deleted user
    NotAtEnd,       // a removal not put back: the file ends elsewhere now
  } state = Pending;
  std::vector<bool> since;  // the fields changed since, when left
  UserRecord found;
};

struct Undo {
  std::map<int32_t, UndoRecord> records;
};

JournalKind KindOf(const UndoRecord& u) { return u.blocks.front()->kind; }

// The record as the entry's blocks of an addition or removal left it.
UserRecord WholeAfter(const UndoRecord& u) {
  UserRecord r;
  std::memcpy(&r, u.blocks.front()->bytes.data(), UserRecordSize);
  for (size_t i = 1; i < u.blocks.size(); ++i)
    if (u.blocks[i]->kind == JournalKind::Changed) Put(r, u.blocks[i]->bytes, true);
  return r;
}

// Under the record's lock: the entry's blocks taken back from the newest,
// each where the record still holds what it wrote (or already holds what it
// found). A user on line is left to his node.
bool UndoChange(UserRecord& record, int32_t number, void* context) {
  auto& undo = *static_cast<Undo*>(context);
  auto it = undo.records.find(number);
  if (it == undo.records.end() || KindOf(it->second) != JournalKind::Changed) return false;
  UndoRecord& u = it->second;
  UserRecord r = record;
  for (auto b = u.blocks.rbegin(); b != u.blocks.rend(); ++b) {
    const std::string& runs = (*b)->bytes;
    if (Holds(r, runs, true)) {
      Put(r, runs, false);
    } else if (!Holds(r, runs, false)) {
      u.state = UndoRecord::ChangedSince;
      u.since.assign(RecordFieldCount, false);
      MarkFields(runs, &r, u.since);
      u.found = record;
      return false;
    }
  }
  if (Same(r, record)) {
    u.state = UndoRecord::AlreadyBefore;
    return false;
  }
  if (IsUserOnlineAsRead(record)) {
    u.state = UndoRecord::OnLine;
    u.found = record;
    return false;
  }
  record = r;
  u.state = UndoRecord::Restored;
  return true;
}

// An added user who is not the file's last record (or was changed since) is
// left as a deleted user, when he is still the one who was added.
bool MarkDeleted(UserRecord& record, int32_t number, void* context) {
  auto& undo = *static_cast<Undo*>(context);
  UndoRecord& u = undo.records.at(number);
  UserRecord added = WholeAfter(u);
  u.found = record;
  if (std::strncmp(record.Name, added.Name, sizeof record.Name) != 0) {
    u.state = UndoRecord::ChangedSince;
    u.since.assign(RecordFieldCount, false);
    u.since[FieldOfByte[offsetof(UserRecord, Name)]] = true;
    return false;
  }
  if (record.UserFlags & UfDeleted) {
    u.state = UndoRecord::AlreadyBefore;
    return false;
  }
  if (IsUserOnlineAsRead(record)) {
    u.state = UndoRecord::OnLine;
    return false;
  }
  record.UserFlags |= UfDeleted;
  u.state = UndoRecord::MarkedDeleted;
  return true;
}

// What could not be read of the entry, as the sysop is told.
std::string DamageLine(const JournalDamage& d) {
  std::string text = "bytes " + std::to_string(d.offset) + " to " + std::to_string(d.offset + d.length - 1) +
                     " of the entry are damaged";
  if (!d.known) return text + ": the records there were not undone";
  if (d.count == 1) return text + " (record " + std::to_string(int64_t(d.first) + 1) + "): it was not undone";
  return text + " (" + std::to_string(d.count) + " records from " + std::to_string(int64_t(d.first) + 1) + " to " +
         std::to_string(int64_t(d.last) + 1) + "): they were not undone";
}

// The entry's additions taken back (cut off the end, or marked deleted) and
// its removals put back. Empty, or the record it stopped at and why.
std::string UndoAdditionsAndRemovals(Undo& undo, JournalWriter& journal, int32_t& at) {
  // Additions from the newest record down, so that those still at the end
  // of the file are cut off; removals put back from the lowest up.
  for (auto it = undo.records.rbegin(); it != undo.records.rend(); ++it) {
    UndoRecord& u = it->second;
    if (KindOf(u) != JournalKind::Added) continue;
    RefreshOnlineList();
    UserRecord added = WholeAfter(u);
    bool removed = false;
    std::string why;
    if (!IsUserOnlineAsRead(added)) why = UserBaseRemoveLast(it->first, added, &journal, removed);
    if (!why.empty()) return at = it->first, why;
    if (removed) {
      u.state = UndoRecord::Removed;
      continue;
    }
    int32_t stored = 0;
    why = UserBaseUpdate(it->first, 1, MarkDeleted, &undo, &journal, stored);
    if (!why.empty()) return at = it->first, why;
  }
  for (auto& [number, u] : undo.records) {
    if (KindOf(u) != JournalKind::Removed) continue;
    UserRecord back = WholeAfter(u);
    std::string why = UserBaseAppend(back, &journal, number);
    if (!why.empty()) return at = number, why;
    u.state = back.RecordNo == number ? UndoRecord::Restored : UndoRecord::NotAtEnd;
  }
  return "";
}

// What the undo did to each record, and what it left; false when it left any.
bool ReportUndo(uint32_t id, const JournalEntry& e, const JournalWriter& journal, const Undo& undo,
                const std::set<int64_t>& outside) {
  int restored = 0, already = 0, missing = 0, cut = 0, deleted = 0;
  std::vector<std::pair<int32_t, const UndoRecord*>> left;
  for (const auto& [number, u] : undo.records) {
    switch (u.state) {
      case UndoRecord::Restored: ++restored; break;
      case UndoRecord::AlreadyBefore: ++already; break;
      case UndoRecord::Removed: ++cut; break;
      case UndoRecord::MarkedDeleted: ++deleted; break;
      case UndoRecord::Pending: ++missing; break;
      default: left.emplace_back(number, &u);
    }
  }
  std::printf("entry %u (%s, %s): %s restored", id, Describe(e.head).c_str(), LocalTime(e.head.Time).c_str(),
              Plural(size_t(restored), "record").c_str());
  if (journal.id) std::printf(" as entry %u", journal.id);
  std::printf("\n");
  if (cut)
    std::printf("%s added by it removed from the end of the user base\n", Plural(size_t(cut), "user").c_str());
  if (deleted)
    std::printf("%s added by it marked deleted (no longer the last records, or changed since)\n",
                Plural(size_t(deleted), "user").c_str());
  if (e.cutShort) std::printf("the entry was cut short: the records it holds were undone\n");
  for (const JournalDamage& d : e.damaged) std::printf("%s\n", DamageLine(d).c_str());
  for (int64_t number : outside)
    std::printf("record %lld is outside any user base (at most 32767 records): the entry is damaged there; it was "
                "not undone\n",
                static_cast<long long>(number + 1));
  if (already) std::printf("%s already stood as before\n", Plural(size_t(already), "record").c_str());
  if (missing) std::printf("%s no longer in the user base\n", Plural(size_t(missing), "record").c_str());
  for (const auto& [number, u] : left) {
    if (u->state == UndoRecord::OnLine)
      std::printf("record %d (%s) is on line: left as it is\n", number + 1, NameOf(u->found).c_str());
    else if (u->state == UndoRecord::NotAtEnd)
      std::printf("record %d was removed by the entry and the user base ends elsewhere now: not put back\n",
                  number + 1);
    else std::printf("record %d changed since (%s): left as it is\n", number + 1, FieldNames(u->since).c_str());
  }
  return left.empty() && missing == 0 && e.damaged.empty() && outside.empty();
}

// The entry's records, each at the number its user has now: an entry made
// before a purge names the old numbers. outside: numbers past any user
// base; purged: records a purge removed since (with the purge). Returns the
// last purge that renumbered them, or null.
const Renumbering* TakeRecords(const JournalEntry& e, uint32_t id, const std::vector<Renumbering>& renumberings,
                               Undo& undo, std::set<int64_t>& outside,
                               std::map<int64_t, const Renumbering*>& purged) {
  const Renumbering* renumbered = nullptr;
  for (const JournalRecord& r : e.records) {
    if (r.number >= UserBaseLimit) {
      outside.insert(r.number);
      continue;
    }
    const Renumbering* by = nullptr;
    int64_t now = NumberNow(renumberings, id, e.head.Time, r.number, by);
    if (by) renumbered = by;
    if (now < 0) purged[r.number] = by;
    else undo.records[int32_t(now)].blocks.push_back(&r);
  }
  return renumbered;
}

int UndoEntry(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("undo", args, {}, false, a); st >= 0) return st;
  uint32_t id = 0;
  if (a.words.size() != 1 || !PositiveNumber(a.words[0], id))
    return Fail("undo takes the number of a journal entry", ExitUsage);
  std::string dir = WithSlash(s.systemDir);
  JournalEntry e;
  std::string error;
  std::vector<uint32_t> ids;
  if (!JournalListIds(dir, ids, error)) return Fail(error);
  if (std::find(ids.begin(), ids.end(), id) == ids.end())
    return Fail("the journal holds no entry " + std::to_string(id) + " (see torvex history)", ExitUsage);
  // Held while it is undone: the new entry this undo makes prunes others.
  JournalHold hold;
  bool busy = false;
  if (!JournalHoldEntry(dir, id, hold, busy, error)) {
    bool gone = error.rfind("the journal holds no entry", 0) == 0;
    return Fail(error, busy ? ExitRefused : gone ? ExitUsage : ExitFileError);
  }
  if (!JournalLoad(dir, id, e, error)) return Fail(error);
  if (e.info.forgotten >= 0)
    return Fail("entry " + std::to_string(id) + " forgot record " + std::to_string(int64_t(e.info.forgotten) + 1) +
                    ": forget cannot be undone",
                ExitUsage);
  if (int status = CliOpen(s)) return status;
  struct Close {
    ~Close() { CliClose(); }
  } close;
  if (CliReadOnly())
    return Fail("the user base " + UserBasePath(dir) + " is open for reading only: nothing was undone");

  std::vector<Renumbering> renumberings;
  if (!ReadRenumberings(renumberings, error)) return Fail(error + "; nothing was undone");
  Undo undo;
  std::set<int64_t> outside;
  std::map<int64_t, const Renumbering*> purged;  // old number, the purge that removed it
  if (const Renumbering* by = TakeRecords(e, id, renumberings, undo, outside, purged))
    std::printf("entry %u was made before the purge of %s: its users are taken to their numbers now\n", id,
                LocalTime(by->time).c_str());
  JournalWriter journal;
  journal.systemDir = dir;
  journal.command = "undo " + std::to_string(id);
  journal.node = static_cast<uint16_t>(s.node);
  journal.undoes = id;
  journal.info = JournalRunner();
  ReasonOf(a, journal.info.reason, error);
  journal.info.arguments = CommandLineText("undo", args);
  auto fail = [&](int32_t number, const std::string& why) {
    JournalFinish(journal);
    return Fail("record " + std::to_string(number + 1) + ": " + why);
  };
  int32_t at = 0;
  if (std::string why = UndoAdditionsAndRemovals(undo, journal, at); !why.empty()) return fail(at, why);
  // Neighbouring records go under one lock.
  constexpr int32_t Batch = 256;
  for (auto it = undo.records.begin(); it != undo.records.end();) {
    int32_t first = it->first;
    int32_t count = std::min(Batch, UserBaseLimit - first);
    int32_t stored = 0;
    RefreshOnlineList();  // read before the lock, so that the batch finds it read
    std::string why = UserBaseUpdate(first, count, UndoChange, &undo, &journal, stored);
    if (!why.empty()) return fail(UserBaseFailedRecord(), why);
    it = undo.records.lower_bound(first + count);
  }
  JournalFinish(journal);

  bool whole = ReportUndo(id, e, journal, undo, outside);
  for (const auto& [number, by] : purged)
    std::printf("record %lld was not in the user base after the purge of %s: not undone\n",
                static_cast<long long>(number + 1), LocalTime(by->time).c_str());
  return whole && purged.empty() ? 0 : ExitPartial;
}

}  // namespace

int CliUndo(const HostSettings& s, const CliArgs& args) { return UndoEntry(s, args); }
