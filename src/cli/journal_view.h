// The journal as the command line shows it: who made an entry, what it
// did to each field of each record (values as the command line writes
// them, the password never), as table lines and as JSON objects.
#pragma once
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/codec.h"
#include "host/store/journal.h"

// "alice", "uid 1000", with the caller of an editor run: "bbs, caller 3".
std::string EntryWho(const JournalInfo& info);
// The command as the entry names it: its command line when it has one.
std::string EntryWhat(const JournalHead& head, const JournalInfo& info);
std::string LocalTime(int64_t t);
// The entry's head and who made it, as one JSON object ("type": "entry").
nlohmann::json EntryJson(uint32_t id, const JournalScan& scan);

// One field of one record as an entry changed it.
struct EntryFieldChange {
  int32_t record;  // from 0
  JournalKind kind;
  std::string name;          // the user's name after the change (before it, for a removal)
  const RecordField* field;  // null for a removal
  FieldValue old, now;
  bool hidden = false;  // the password and reserved bytes: said to have changed, never shown
};
// Calls visit for each field the record's block changed. The bytes of a
// field that the block does not hold (the runs hold only changed bytes)
// come from current, the record as it stands now (zeros when null).
void ForEachFieldChange(const JournalRecordView& block, const UserRecord* current,
                        const std::function<void(const EntryFieldChange&)>& visit);
std::string FieldChangeLine(const EntryFieldChange& c);
nlohmann::json FieldChangeJson(uint32_t id, const EntryFieldChange& c);

// A JSON object as one line on stdout, terminal-safe on a terminal.
void PrintJsonLine(const nlohmann::json& object);

// The user base read a record at a time, without locks, for what history
// shows: -1 records when it cannot be read.
struct BaseReader {
  int fd = -1;
  int32_t count = -1;
  explicit BaseReader(const std::string& systemDir);
  ~BaseReader();
  bool Read(int32_t number, UserRecord& record) const;
};

struct HostSettings;
// show RECORD --everything, record n (from 0) read as r under the base
// show opened: his record, every journal entry that touched it with the
// fields it changed, and the messages addressed to him, as JSON lines.
int ShowEverything(const HostSettings& s, int32_t n, const UserRecord& r);
