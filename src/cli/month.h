// A sysop's month: inactive users in stages (a report, a warning, then the
// Deleted flag), the warnings sent (TORVEX/WARNED.CSV), the expiry ahead and
// the digest that sums it all up.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/select.h"
#include "formats/user_record.h"

// Days since 1970-01-01 of a record date; false for the empty date and a
// date that is no day of the calendar.
bool DayOf(const RecordDate& date, int32_t& day);
RecordDate DateOfDay(int32_t day);
std::string IsoDay(int32_t day);
int32_t Today();

// The directory of TORVEX's own files in the system directory (SYSTEM/TORVEX/),
// made like the user base when missing. False with why.
bool MakeTorvexDir(std::string& error);
std::string TorvexFile(const char* name);
// The lock every run that rewrites a file of TORVEX/ holds while it reads and
// writes it, so that two runs lose none of each other's lines. Said on
// stderr when another run has it and this one waits.
struct TorvexLock {
  int fd = -1;
  ~TorvexLock();
};
bool LockTorvexFiles(TorvexLock& lock, std::string& error);
// Writes the file through a temporary file and a rename: it is whole, old or
// new; with sync, on the disk too (a message's text, read at once and
// removed, needs no such wait).
bool ReplaceTorvexFile(const std::string& path, const std::string& bytes, std::string& error, bool sync = true);
// The rows of a CSV file of TORVEX/ (path as TorvexFile gives it): a missing
// file has none (and found is false); false with why for one that cannot be
// read or parsed.
bool ReadTorvexRows(const std::string& path, std::vector<std::vector<std::string>>& rows, std::vector<int>& lines,
                    bool& found, std::string& error);

// A warning sent to a user, as WARNED.CSV keeps it.
struct Warning {
  int32_t record = 0;  // from 0
  std::string name;    // as stored (CP437)
  int32_t warned = 0;  // the day it was sent
  RecordDate lastDate{};
  RecordTime lastTime{};  // his last call then: another one since means he called
};
using Warnings = std::map<int32_t, Warning>;
// A missing file holds none; false with why for a file that cannot be read.
bool ReadWarnings(Warnings& warnings, std::string& error);

// When a user counts as inactive, and who never does.
struct InactiveRules {
  int32_t cutoff = 0;  // inactive: the last call (or first, for who never called) on this day or before
  int32_t asOf = 0;    // the day judged
  int64_t grace = 30;
  int64_t exemptLevel = -1;  // users at this level and above are exempt
  uint32_t exemptFlags = 0;  // users holding any of these access flags are exempt
  std::string said;          // "for 365 days", "since 2025-01-01", for the reports
};
// The options that set them (--days, --since, --grace, --exempt-level,
// --exempt-flags), and --as-of where it is among the specs given.
const std::vector<OptionSpec>& InactiveRuleOptions();
bool ParseInactiveRules(const Arguments& a, InactiveRules& rules, std::string& error);

// Why a user is not met.
enum class Leave { Met, Active, Deleted, NoName, NoKill, OnLine, ExemptLevel, ExemptFlags, NoDate, Count };
enum class Stage { Warn, Waiting, Delete };
struct Judgement {
  Leave leave = Leave::Active;
  Stage stage = Stage::Warn;
  const Warning* warning = nullptr;  // his warning, if one stands in the file
  bool calledSince = false;          // after it
  int32_t due = 0;                   // the first day --delete meets him
};
// The on-line list must have been read (RefreshOnlineList).
Judgement Judge(const UserRecord& record, int32_t number, const InactiveRules& rules, const Warnings& warnings);

// One pass over the base: the users met, and how many were left out why.
struct MetUser {
  int32_t number;
  std::string name;  // as stored
  uint16_t level;
  RecordDate lastDate;
  RecordTime lastTime;
  RecordDate firstDate;
  Judgement judged;
};
struct InactiveScan {
  std::vector<MetUser> met;
  int left[int(Leave::Count)] = {};
};
bool ScanInactive(const InactiveRules& rules, const Warnings& warnings, InactiveScan& scan);
// "record 7 (Old Account): last call 2000-01-01, level 10, not warned; next: --warn"
std::string MetLine(const MetUser& user);
// "3 users ... ; left out: 1 deleted, 2 on line" (without a line end).
std::string InactiveSummary(const InactiveRules& rules, const InactiveScan& scan);

// "record 2 (Karen Whitfield) on 2026-12-22: level 100 becomes 20, flags on B, flags off none"
std::string ExpiryLine(const UserRecord& record, int32_t number);
// The users who expire from today to today + days, by date.
std::vector<std::pair<int32_t, UserRecord>> ExpiringUsers(int64_t days);

// The user's name as text for a terminal.
std::string ShownName(const UserRecord& record);
