/*
 * Looks up the first command word in a table and runs its handler with the remaining words. The
 * history and undo handlers live here; the user base commands are forwarded with the host's
 * settings. Undo loads one journal entry, groups its blocks by record, deals with additions and
 * removals first and then takes back changes in batches through a callback. The outcome of each
 * record is kept as a state in one shared map, which the final report turns into text and an exit
 * status. What undo stores goes into a journal entry of its own, so an undo can be listed and
 * taken back like other commands.
 */
#include "app/commands.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <set>

#include "app/options.h"
#include "cli/access.h"
#include "cli/cli.h"
#include "cli/codec.h"
#include "cli/output.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "host/store/journal.h"
#include "host/store/userbase.h"
#include "record/fields.h"
#include "record/guard.h"

namespace {

// Returns the status it is given, so that a handler can print and leave in one statement: return
// Fail(...). Without a second argument the status is that of a file error, so usage mistakes have
// to pass ExitUsage.
int Fail(const std::string& message, int status = ExitFileError) {
  std::fprintf(stderr, "torvex: %s\n", TerminalSafe(message).c_str());
  return status;
}

// A number of the command line: digits only, from 1.
bool PositiveNumber(const std::string& text, uint32_t& value) {
  // Nine digits at most keep the number to 999999999, so stoul cannot throw and the value also
  // fits the int32_t that record numbers are cast to. Leading zeros pass: "007" gives 7.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = static_cast<uint32_t>(std::stoul(text));
  // For "0" the value has been written but the answer is false; callers may use it only after
  // true.
  return value >= 1;
}

// The time is shown in the time zone of the process. The format gives 19 characters, the width of
// the TIME column in History.
std::string LocalTime(int64_t t) {
  time_t when = static_cast<time_t>(t);
  tm local{};
  localtime_r(&when, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Text the journal holds (a command's values, a user's name) as it is put
// on the terminal: control bytes are not passed through.
std::string Shown(const std::string& text) { return TerminalSafe(text); }

// A name that fills its field has no closing zero byte, so its length is searched for within the
// field's size only. The conversion from CP437 comes before the filter for the terminal.
std::string NameOf(const UserRecord& r) { return Shown(FromCp437(r.Name, strnlen(r.Name, sizeof r.Name))); }

// The field each byte of the record belongs to.
const std::array<uint16_t, UserRecordSize> FieldOfByte = [] {
  // Turns the field table round into a lookup by byte: a field at index 3 with offset 40 and size
  // 2 puts 3 at places 40 and 41. It relies on the table covering the record, as a byte without a
  // field keeps 0, the index of the first field.
  std::array<uint16_t, UserRecordSize> at{};
  for (size_t i = 0; i < RecordFieldCount; ++i)
    for (size_t k = 0; k < RecordFields[i].size; ++k) at[RecordFields[i].offset + k] = uint16_t(i);
  return at;
}();

// Marks the fields whose bytes in the runs differ between the run's new
// bytes and other (the run's old bytes when other is null).
void MarkFields(std::string_view runs, const UserRecord* other, std::vector<bool>& marked) {
  // A null record stays null through the cast, which is how the loop below knows to compare with
  // the run's old bytes instead.
  const char* now = reinterpret_cast<const char*>(other);
  // The comparison goes byte by byte because a run may span several fields or hold bytes that did
  // not change. In a run at offset 10 of length 4 where only the third byte differs, just the
  // field of byte 12 is marked. Marks are added and not cleared, so several blocks can gather in
  // one vector, which needs RecordFieldCount elements.
  JournalForEachRun(runs, [&](size_t offset, size_t length, const char* old, const char* fresh) {
    for (size_t k = 0; k < length; ++k)
      if ((now ? now[offset + k] : old[k]) != fresh[k]) marked[FieldOfByte[offset + k]] = true;
  });
}

// The names come in the order of the field table, not in the order of the changes. ChangedFields
// compares the result with the word "nothing", so the two must keep the same word.
std::string FieldNames(const std::vector<bool>& marked) {
  std::string names;
  for (size_t i = 0; i < RecordFieldCount; ++i) {
    if (!marked[i]) continue;
    if (!names.empty()) names += ", ";
    names += RecordFields[i].name;
  }
  return names.empty() ? "nothing" : names;
}

// What the entry's blocks of one record did, by the record table's names.
std::string ChangedFields(const JournalEntry& e, int32_t number) {
  // Marks from the record's Changed blocks add up over the entry. A field set to a new value by
  // one block and set back by a later one is still named, since each block is compared with its
  // own old bytes.
  std::vector<bool> marked(RecordFieldCount);
  std::string whole;
  for (const JournalRecord& r : e.records) {
    if (r.number != number) continue;
    if (r.kind == JournalKind::Changed) MarkFields(r.bytes, nullptr, marked);
    else whole = r.kind == JournalKind::Added ? "added" : "removed";
  }
  std::string names = FieldNames(marked);
  if (whole.empty()) return names;
  // A user added and then edited by the same entry gives a text such as "added, then level"; one
  // that was just added gives "added" alone.
  return names == "nothing" ? whole : whole + ", then " + names;
}

// Zero in Undoes marks an entry that is not an undo. Undoing entry 12 is shown as "undo 12 (took
// back entry 12)".
std::string Describe(const JournalHead& h) {
  std::string text = Shown(h.Command);
  if (h.Undoes) text += " (took back entry " + std::to_string(h.Undoes) + ")";
  return text;
}

// Zero takes the plural as well: 0 records, 1 record, 2 records.
std::string Plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// history [RECORD]: the entries, newest first; with a record, only those
// that changed it, with the fields they changed. Then how far back the
// journal reaches. An entry that cannot be read is named and makes the
// status a file error.
int History(const Options& o, const std::vector<std::string>& args) {
  // Zero stands for "no record asked for". It cannot be confused with an argument, as
  // PositiveNumber refuses 0.
  uint32_t record = 0;
  if (args.size() > 1 || (args.size() == 1 && !PositiveNumber(args[0], record)))
    return Fail("history takes one record number, from 1, or none", ExitUsage);
  std::string dir = WithSlash(o.settings.systemDir);
  std::vector<uint32_t> ids;
  std::string error;
  if (!JournalListIds(dir, ids, error)) return Fail(error);
  std::printf("%8s  %-19s  %4s  %7s  %s\n", "ENTRY", "TIME", "NODE", "RECORDS", "COMMAND");
  int unreadable = 0;
  uint32_t oldest = 0;
  int64_t oldestTime = 0;
  // Walking backwards gives newest first because the ids are taken to be in ascending order; the
  // closing line relies on the same order when it reads ids.front() as the lowest.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    JournalEntry e;
    if (!JournalLoad(dir, *it, e, error)) {
      // Listed even when a record was asked for, since it cannot be told whether an unreadable
      // entry changed that record. It does not count for how far back the journal reaches.
      std::printf("%8u  (unreadable: %s)\n", *it, Shown(error).c_str());
      ++unreadable;
      continue;
    }
    // Overwritten by each entry that loads, so the lowest readable one is left at the end. This
    // stands before the record filter: the closing line speaks of the whole journal, not of the
    // entries shown.
    oldest = *it;
    oldestTime = e.head.Time;
    std::string what = Describe(e.head);
    // Being written is tested first, because an entry whose writer is still at work may also look
    // cut short.
    if (JournalEntryBusy(dir, *it)) what += " (being written)";
    else if (e.cutShort) what += " (cut short)";
    if (!e.damaged.empty()) what += " (damaged in " + Plural(e.damaged.size(), "part") + ")";
    std::string line = LocalTime(e.head.Time);
    if (record == 0) {
      std::printf("%8u  %-19s  %4u  %7zu  %s\n", *it, line.c_str(), unsigned(e.head.Node), e.records.size(),
                  what.c_str());
      continue;
    }
    // The command line counts from 1 and the journal from 0, so "history 1" looks for number 0.
    int32_t number = int32_t(record - 1);
    bool touched =
        std::any_of(e.records.begin(), e.records.end(), [&](const JournalRecord& r) { return r.number == number; });
    if (!touched) continue;
    std::printf("%8u  %-19s  %4u  %7zu  %s: %s\n", *it, line.c_str(), unsigned(e.head.Node), e.records.size(),
                what.c_str(), ChangedFields(e, number).c_str());
  }
  // Entry numbers start at 1, so a lowest id above 1 means that earlier entries are gone. The
  // shift by 20 turns bytes into MB: 16777216 >> 20 is 16. When entries exist but none could be
  // read, neither line is printed and the failure below speaks for itself.
  if (ids.empty()) std::printf("the journal holds no entries\n");
  else if (oldest)
    std::printf("the journal reaches back to entry %u of %s%s\n", oldest, LocalTime(oldestTime).c_str(),
                ids.front() > 1 ? ("; older entries were removed to keep it within " +
                                   std::to_string(JournalKeepBytes >> 20) + " MB")
                                      .c_str()
                                : "");
  // Comes after the listing, so that unreadable entries change the exit status without hiding the
  // readable ones.
  if (unreadable)
    return Fail(Plural(size_t(unreadable), "journal entry") + " could not be read (see above)", ExitFileError);
  return 0;
}

// Compares raw bytes, so a difference behind the end of a text in its field counts too.
bool Same(const UserRecord& a, const UserRecord& b) { return std::memcmp(&a, &b, UserRecordSize) == 0; }

// True when the record has the new bytes (fresh) or the old bytes of the runs in every place.
// Bytes outside the runs are not looked at, so a later edit of another field does not stand in the
// way of an undo. Runs without content hold trivially.
bool Holds(const UserRecord& record, std::string_view runs, bool fresh) {
  const char* p = reinterpret_cast<const char*>(&record);
  bool holds = true;
  JournalForEachRun(runs, [&](size_t offset, size_t length, const char* old, const char* now) {
    holds = holds && std::memcmp(p + offset, fresh ? now : old, length) == 0;
  });
  return holds;
}

// The writing counterpart of Holds, with the same meaning of fresh. Bytes outside the runs stay as
// they are, which preserves later edits of other fields.
void Put(UserRecord& record, std::string_view runs, bool fresh) {
  char* p = reinterpret_cast<char*>(&record);
  JournalForEachRun(runs, [&](size_t offset, size_t length, const char* old, const char* now) {
    std::memcpy(p + offset, fresh ? now : old, length);
  });
}

// What undo does to each record of the entry.
struct UndoRecord {
  // These point into the loaded entry, which must outlive this struct and keep its vector of
  // records unchanged.
  std::vector<const JournalRecord*> blocks;  // the entry's blocks of it, in order
  // A record stays Pending when the user base did not hand it to a callback; ReportUndo counts it
  // as no longer in the user base.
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
  // The record as it stood when it was left; the report takes the name of a user on line from it.
  UserRecord found;
};

// Keyed by record number from 0. The order of the map matters: additions are walked from the top,
// removals from the bottom, and the batches find their next start with lower_bound.
struct Undo {
  std::map<int32_t, UndoRecord> records;
};

// The first block decides how the record is treated: one that was added and then changed counts as
// an addition. The list must not be empty, which holds because UndoEntry makes a map element only
// to push a block into it.
JournalKind KindOf(const UndoRecord& u) { return u.blocks.front()->kind; }

// The record as the entry's blocks of an addition or removal left it.
UserRecord WholeAfter(const UndoRecord& u) {
  // The first block of an addition or removal holds the whole record. Later changes of the same
  // entry are laid over it in order: a user added with level 10 and then set to 20 comes out with
  // level 20. A record that starts with a Changed block must not come here, as its bytes are runs.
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
  // Callback of UserBaseUpdate: true means record was altered and is to be stored, false that it
  // is left. A batch spans numbers the entry may not hold, and additions and removals have been
  // dealt with before, so both are passed over.
  auto& undo = *static_cast<Undo*>(context);
  auto it = undo.records.find(number);
  if (it == undo.records.end() || KindOf(it->second) != JournalKind::Changed) return false;
  UndoRecord& u = it->second;
  // The work is done on a copy, so that a mismatch in an older block leaves the record untouched
  // even when newer blocks were already taken back.
  UserRecord r = record;
  // Newest first, because each older block matches only once the newer one is gone. If the entry
  // wrote level 10 to 20 and then 20 to 30, a record with 30 goes to 20 and then to 10.
  for (auto b = u.blocks.rbegin(); b != u.blocks.rend(); ++b) {
    const std::string& runs = (*b)->bytes;
    if (Holds(r, runs, true)) {
      Put(r, runs, false);
    } else if (!Holds(r, runs, false)) {
      u.state = UndoRecord::ChangedSince;
      u.since.assign(RecordFieldCount, false);
      // Compares the copy, not the stored record, with what this block wrote, so the fields named
      // are those that stop this step.
      MarkFields(runs, &r, u.since);
      u.found = record;
      return false;
    }
  }
  // Tested before the on-line check, so a user on line whose record needs no change is not
  // reported as left.
  if (Same(r, record)) {
    u.state = UndoRecord::AlreadyBefore;
    return false;
  }
  // Asks the list of on-line users as last read; the batch loop in UndoEntry refreshes it before
  // taking the lock.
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
  // at() throws for a number outside the map; the one caller passes a number from the map with a
  // count of 1.
  UndoRecord& u = undo.records.at(number);
  UserRecord added = WholeAfter(u);
  u.found = record;
  // The name alone decides whether this is still the added user. Other edits, such as a new level,
  // do not stop the deletion, but another name means the record may now belong to someone else.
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
  // The range is given with its last byte: offset 100 and length 20 read "bytes 100 to 119".
  std::string text = "bytes " + std::to_string(d.offset) + " to " + std::to_string(d.offset + d.length - 1) +
                     " of the entry are damaged";
  if (!d.known) return text + ": the records there were not undone";
  // Widened to 64 bits before 1 is added, so that the highest 32-bit number does not overflow.
  if (d.count == 1) return text + " (record " + std::to_string(int64_t(d.first) + 1) + "): it was not undone";
  return text + " (" + std::to_string(d.count) + " records from " + std::to_string(int64_t(d.first) + 1) + " to " +
         std::to_string(int64_t(d.last) + 1) + "): they were not undone";
}

// Additions from the newest record down, so that those still at the end
// of the file are cut off; removals put back from the lowest up. Empty, or
// why a store failed, with its record in failed.
std::string UndoAdditionsAndRemovals(Undo& undo, JournalWriter& journal, int32_t& failed) {
  // If the entry added numbers 40 and 41, cutting off 41 first makes 40 the last record, which can
  // then be cut off too.
  for (auto it = undo.records.rbegin(); it != undo.records.rend(); ++it) {
    UndoRecord& u = it->second;
    if (KindOf(u) != JournalKind::Added) continue;
    // Read again for each addition, as callers may come and go while the loop runs.
    RefreshOnlineList();
    UserRecord added = WholeAfter(u);
    bool removed = false;
    std::string why;
    // Set before the store calls, so that an error returned from any of them belongs to this
    // record.
    failed = it->first;
    // A user on line is not cut off. He falls through to MarkDeleted like one who is no longer
    // last, and that callback settles his state.
    if (!IsUserOnlineAsRead(added)) why = UserBaseRemoveLast(it->first, added, &journal, removed);
    if (!why.empty()) return why;
    if (removed) {
      u.state = UndoRecord::Removed;
      continue;
    }
    int32_t stored = 0;
    why = UserBaseUpdate(it->first, 1, MarkDeleted, &undo, &journal, stored);
    if (!why.empty()) return why;
  }
  // Ascending order lets removed neighbours follow one another: 40 has to be back before 41 can be
  // the next record at the end.
  for (auto& [number, u] : undo.records) {
    if (KindOf(u) != JournalKind::Removed) continue;
    UserRecord back = WholeAfter(u);
    failed = number;
    std::string why = UserBaseAppend(back, &journal, number);
    if (!why.empty()) return why;
    // The RecordNo that back carries after the append tells whether the record got its former
    // place.
    u.state = back.RecordNo == number ? UndoRecord::Restored : UndoRecord::NotAtEnd;
  }
  return "";
}

// What undo did and left, and its exit status; newId is the entry the undo
// itself made (0: none).
int ReportUndo(uint32_t id, const JournalEntry& e, const Undo& undo, const std::set<int64_t>& outside,
               uint32_t newId) {
  int restored = 0, already = 0, missing = 0, cut = 0, deleted = 0;
  std::vector<std::pair<int32_t, const UndoRecord*>> left;
  for (const auto& [number, u] : undo.records) {
    // States not named here go to the list of records left as they are. A new state added to the
    // enum would land there too and be printed as changed since, unless the loop below gets a case
    // for it.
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
  if (newId) std::printf(" as entry %u", newId);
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
  // Records that already stood as before, and added users marked deleted instead of cut off, do
  // not count against success. With nine records restored and one left because its user is on
  // line, the status is ExitPartial.
  bool whole = left.empty() && missing == 0 && e.damaged.empty() && outside.empty();
  return whole ? 0 : ExitPartial;
}

// undo ID: takes back every record of the entry that still holds what the
// entry wrote; lists the others and leaves them.
int UndoEntry(const Options& o, const std::vector<std::string>& args) {
  uint32_t id = 0;
  if (args.size() != 1 || !PositiveNumber(args[0], id))
    return Fail("undo takes the number of a journal entry", ExitUsage);
  std::string dir = WithSlash(o.settings.systemDir);
  JournalEntry e;
  std::string error;
  std::vector<uint32_t> ids;
  if (!JournalListIds(dir, ids, error)) return Fail(error);
  // Checked against the list first, so that a mistyped number ends as a usage error and not as a
  // file error.
  if (std::find(ids.begin(), ids.end(), id) == ids.end())
    return Fail("the journal holds no entry " + std::to_string(id) + " (see torvex history)", ExitUsage);
  // Held while it is undone: the new entry this undo makes prunes others.
  JournalHold hold;
  bool busy = false;
  if (!JournalHoldEntry(dir, id, hold, busy, error)) {
    // The entry may vanish between the listing and the hold. That case is recognised by the start
    // of the error text, so this wording has to stay in step with the one JournalHoldEntry gives.
    bool gone = error.rfind("the journal holds no entry", 0) == 0;
    return Fail(error, busy ? ExitRefused : gone ? ExitUsage : ExitFileError);
  }
  // Loaded after the hold is taken, so the entry cannot be pruned between the two steps.
  if (!JournalLoad(dir, id, e, error)) return Fail(error);
  if (int status = CliOpen(o.settings)) return status;
  // Closes the user base on every return below. It is declared after CliOpen succeeded, so a
  // failed open is not closed, and after hold, so the entry is released last.
  struct Close {
    ~Close() { CliClose(); }
  } close;
  if (CliReadOnly())
    return Fail("the user base " + UserBasePath(dir) + " is open for reading only: nothing was undone");

  Undo undo;
  std::set<int64_t> outside;
  for (const JournalRecord& r : e.records) {
    // Numbers beyond the limit are kept out of the map and just reported. Being a set, outside
    // names a record once even if several blocks mention it.
    if (r.number >= UserBaseLimit) {
      outside.insert(r.number);
      continue;
    }
    // Blocks are pushed in the entry's order, which WholeAfter and the backward walk in UndoChange
    // depend on.
    undo.records[r.number].blocks.push_back(&r);
  }
  JournalWriter journal;
  journal.systemDir = dir;
  journal.command = "undo " + std::to_string(id);
  journal.node = static_cast<uint16_t>(o.settings.node);
  journal.undoes = id;
  // The journal is finished on failure too, since records undone before the error may already be
  // stored and recorded in it.
  auto fail = [&](int32_t number, const std::string& why) {
    JournalFinish(journal);
    return Fail("record " + std::to_string(number + 1) + ": " + why);
  };
  int32_t failed = 0;
  // The additions and removals stay in the map afterwards; UndoChange skips them by their kind.
  if (std::string why = UndoAdditionsAndRemovals(undo, journal, failed); !why.empty()) return fail(failed, why);
  // Neighbouring records go under one lock.
  constexpr int32_t Batch = 256;
  // With records 3, 100 and 300, the first batch covers 3 to 258 and takes the first two;
  // lower_bound(259) then moves on to 300. The count is capped so that a batch does not run past
  // the limit.
  for (auto it = undo.records.begin(); it != undo.records.end();) {
    int32_t first = it->first;
    int32_t count = std::min(Batch, UserBaseLimit - first);
    int32_t stored = 0;
    RefreshOnlineList();  // read before the lock, so that the batch finds it read
    std::string why = UserBaseUpdate(first, count, UndoChange, &undo, &journal, stored);
    // A batch covers many records, so the number that failed is asked for instead of taking the
    // first of the batch.
    if (!why.empty()) return fail(UserBaseFailedRecord(), why);
    it = undo.records.lower_bound(first + count);
  }
  // Finished before the report, which names the new entry by its id.
  JournalFinish(journal);

  return ReportUndo(id, e, undo, outside, journal.id);
}

// The user base's commands live in src/cli; they take the host's settings.
template <int (*Command)(const HostSettings&, const CliArgs&)>
int OnBase(const Options& o, const std::vector<std::string>& args) {
  // The command is a template argument, so each one becomes a plain function with the signature
  // that the table's run pointer needs.
  return Command(o.settings, args);
}

int Help(const Options& o, const std::vector<std::string>& args) { return CliHelp(args, o.settings.systemDir); }

// Their own --help, as help COMMAND prints it.
bool AskedForHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    // Words after "--" are plain values, so "find -- --help" searches for that text.
    if (a == "--") return false;
    if (a == "--help") return true;
  }
  return false;
}

// clang-format off
constexpr ProgramCommand Commands[] = {
    {"list", "[FILTER] [--fields F,F,...] [--sort F,F,...] [--format table|csv|jsonl] [--raw]",
     "  One line per user who meets the filter (default fields record,name,alias,level,last_date).\n", true,
     OnBase<CliList>},
    {"show", "RECORD [--fields F,F,...] [--format table|csv|jsonl] [--raw]", "  Every field of one user.\n", false,
     OnBase<CliShow>},
    {"find", "TEXT [--fields F,F,...] [--sort F,F,...] [--format table|csv|jsonl] [--raw]",
     "  The users whose searched fields hold TEXT, as the editor's search finds them.\n", false, OnBase<CliFind>},
    {"online", "[--format table|csv|jsonl]", "  Who is on line on which node (ONLINE.PRO).\n", false, OnBase<CliOnline>},
    {"stats", "[FILTER] [--format table|csv|jsonl]",
     "  How many users of the filter stand in each level, are deleted, never called, called in\n"
     "  the last 30, 90 and 365 days, expire in the next 30 days, hold each access flag.\n", true,
     OnBase<CliStats>},
    {"export", "[FILTER] [--format csv|jsonl] [--fields F,F,...] [--sort F,F,...] [--raw]",
     "  Every field of every user who meets the filter; CSV unless --format jsonl. A CSV text\n"
     "  that a spreadsheet would take for a formula (= + - @ TAB CR first) is written behind\n"
     "  a '; --raw: as stored.\n", true, OnBase<CliExport>},
    {"import", "FILE [--format csv|jsonl] [--delimiter C] [--fields F,F,...] [--by-name] [--no-add]\n"
               "       [--rename] [--allow-duplicate-names] [--yes] [--raw]",
     "  Rows matched to records by their record column (or by name with --by-name); rows\n"
     "  without one are added at the end (not with --no-add). --fields writes only those\n"
     "  columns. A row whose name is not the record's is refused unless --rename; a name\n"
     "  another user has, or an empty one, unless --allow-duplicate-names. Every value is\n"
     "  checked first; a bad file is refused whole. Without --yes it shows what would change.\n"
     "  The ' export puts before a CSV formula text is taken off again (not with --raw).\n", false,
     OnBase<CliImport>},
    {"set", "RECORD FIELD=VALUE... [--allow-duplicate-names]", "  Changes named fields of one user.\n", false,
     OnBase<CliSet>},
    {"change", "[FILTER] FIELD ACTION VALUE [--yes] [--max N]",
     "  The global change over every user who meets the filter. ACTION: set, add, reduce,\n"
     "  on, off (as the field allows). Without --yes it shows each change; --max N refuses\n"
     "  more than N users (without it, a filter that meets every user is refused).\n", true, OnBase<CliChange>},
    {"validate", "RECORD TEMPLATE [--area N] [--subject TEXT] [--no-message] [--yes]",
     "  Validates a user with a template of TEMPLATE.PB (by number or name), as the editor's V:\n"
     "  its settings, and its message file posted to area N (default 1). Without --yes it\n"
     "  shows what would change.\n", false, OnBase<CliValidate>},
    {"delete", "[FILTER] [--yes] [--max N]", "  Sets the Deleted flag of the users who meet the filter.\n", true,
     OnBase<CliDelete>},
    {"undelete", "[FILTER] [--yes] [--max N]", "  Clears the Deleted flag.\n", true, OnBase<CliUndelete>},
    {"purge", "[--map FILE] [--yes]",
     "  Removes deleted users from the file for good (not those flagged no_kill), while\n"
     "  nobody is on line and no other run has the base open, after a backup copy\n"
     "  USERBASE.BAK.<time>; --map FILE writes how the records are renumbered (CSV).\n", false,
     OnBase<CliPurge>},
    {"check", "[--repair] [--format table|jsonl]",
     "  Reports what is wrong with the user base (and empty or shared names and aliases, users\n"
     "  without a password, expiration levels not below the level, flags without a name);\n"
     "  --repair fixes the record numbers and a torn last record after a backup copy.\n", false,
     OnBase<CliCheck>},
    {"password", "RECORD",
     "  Sets the user's password, read from the terminal without echo, or a line from\n"
     "  standard input; never from the command line.\n", false, OnBase<CliPassword>},
    {"history", "[RECORD]", "  The journal's entries, newest first.\n", false, History},
    {"undo", "ID", "  Takes back journal entry ID where the records were not changed since.\n", false, UndoEntry},
    {"help", "[COMMAND|fields]", "  A command's usage, or the field names.\n", false, Help},
};
// clang-format on

}  // namespace

const ProgramCommand* FindProgramCommand(const std::string& name) {
  // The match is exact, including case. The pointer refers to a static table and stays valid for
  // the whole run.
  for (const ProgramCommand& c : Commands)
    if (name == c.name) return &c;
  return nullptr;
}

// What help says of each command, from the table.
void TellHelp() {
  std::vector<CommandHelp> help;
  for (const ProgramCommand& c : Commands) help.push_back({c.name, c.usage, c.help, c.filter});
  CliUseCommands(std::move(help));
}

int RunProgramCommand(const Options& o) {
  // Done before anything else, as both the --help path and the help command print from this list.
  TellHelp();
  const ProgramCommand* c = o.command.empty() ? nullptr : FindProgramCommand(o.command[0]);
  if (!c) return Fail("unknown command (see torvex --help)", ExitUsage);
  // Dropping the first word is sound here: a command was found, so there is at least one.
  std::vector<std::string> args(o.command.begin() + 1, o.command.end());
  // Stands before the check for --system, so that "list --help" works without a directory. The
  // help command is left out, as it handles its own words.
  if (c->run != Help && AskedForHelp(args)) return CliHelp({c->name}, "");
  if (c->run != Help && o.settings.systemDir.empty())
    return Fail(std::string(c->name) + " needs --system DIR before it (see torvex help " + c->name + ")",
                ExitUsage);
  return c->run(o, args);
}
