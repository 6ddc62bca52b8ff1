// The journal's files: SYSTEM/JOURNAL/, one file per entry. An entry is
// made when its first record is stored and what each store changes is
// written to it before the record itself is overwritten, so that a run
// killed part way leaves the entry of the part it did. The directory keeps
// the newest entries within JournalKeepBytes (and JournalKeepEntries files);
// older ones are removed when a new entry is made (beside the stores that
// fill it: JournalFinish waits until they are gone). An entry still being
// written, or held by an undo, is locked and never removed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/journal.h"

// A hundred full passes over a base of 32,767 users and their hundred undos
// make 200 entries; the count keeps the directory that is listed for every
// new entry small.
constexpr size_t JournalKeepEntries = 10000;
constexpr uint64_t JournalDefaultKeepBytes = 256ull << 20;
// The size bound (--journal-max-mb).
extern uint64_t JournalKeepBytes;

std::string JournalDir(const std::string& systemDir);

// The entry being written. Empty until its first records are added.
struct JournalWriter {
  std::string systemDir;
  std::string command;
  uint16_t node = 0;
  uint32_t undoes = 0;
  JournalInfo info;  // who makes the entry and why
  int fd = -1;
  uint32_t id = 0;
  uint64_t size = 0;       // bytes in the entry's file
  uint64_t unflushed = 0;  // bytes written since the last flush was begun
};

// An entry that grows by this much is forced to the disk while it grows.
constexpr uint64_t JournalFlushBytes = 8ull << 20;

// Makes the entry's file on first use (locked while it is written) and
// appends the records (from JournalAppendBlock and JournalAppendWhole) as
// chunks, in one write. Empty on success, else why not.
std::string JournalAppend(JournalWriter& w, const std::string& records);
// Makes the entry's file now, with no records (an entry that only names
// what was done). Empty on success, else why not.
std::string JournalBegin(JournalWriter& w);
// Forces the entry to the disk and closes it.
void JournalFinish(JournalWriter& w);

struct JournalRecord {
  int32_t number;
  JournalKind kind;
  std::string bytes;  // the change runs (offset, length, old, new), or the whole record
};

// A part of an entry's file that could not be read.
struct JournalDamage {
  uint64_t offset = 0, length = 0;  // in the file
  bool known = false;               // its chunk head was whole: the records it covered are these
  uint32_t count = 0;
  int32_t first = -1, last = -1;
};

struct JournalEntry {
  JournalHead head;
  JournalInfo info;
  std::vector<JournalRecord> records;  // in the order they were stored
  std::vector<JournalDamage> damaged;
  bool cutShort = false;  // the file ends in a partial chunk (a run killed, a power cut)
  uint64_t bytes = 0;
};

// The entries' numbers, oldest first (none when there is no journal yet).
std::vector<uint32_t> JournalIds(const std::string& systemDir);
// The same; false with error when the journal is there but cannot be listed.
bool JournalListIds(const std::string& systemDir, std::vector<uint32_t>& ids, std::string& error);
// Reads one entry; false with error when it is missing or its head is bad.
bool JournalLoad(const std::string& systemDir, uint32_t id, JournalEntry& entry, std::string& error);

// An entry as it is read chunk by chunk, one chunk in memory at a time.
struct JournalScan {
  JournalHead head;
  JournalInfo info;
  std::vector<JournalDamage> damaged;
  bool cutShort = false;
  uint64_t bytes = 0;
  uint64_t records = 0;  // the records of the chunks that could be read
  // Called with each sound chunk (its head and its records' bytes) as it is
  // read, and with each damaged part in its place among them; either may
  // be empty.
  std::function<void(const JournalChunkHead& head, std::string_view records, uint64_t offset)> chunk;
  std::function<void(const JournalDamage& part)> damage;
  // A format 1 entry's records, one at a time (it has no chunks).
  std::function<void(const JournalRecordView& record)> blockOne;
};
// Reads the entry through scan's calls. False with error when it is missing,
// its head is bad, or its file cannot be read.
bool JournalScanEntry(const std::string& systemDir, uint32_t id, JournalScan& scan, std::string& error);

// The real uid of this run and its name, as new entries name them.
JournalInfo JournalRunner();

// Rewrites entry id without the records that drop picks (and the damaged
// parts dropDamage picks, and a torn tail): the chunks left get heads and
// checksums anew, scrub may change what the head and who-made-it say
// (when a record was dropped), and the new file is renamed over the old
// one with its mode and owner. Refused with busy set while another run writes, undoes
// or removes the entry. Nothing is written when nothing is dropped.
// dropped counts the records left out. Empty on success, else why not.
std::string JournalDropRecords(const std::string& systemDir, uint32_t id,
                               const std::function<bool(const JournalRecordView&)>& drop,
                               const std::function<bool(const JournalDamage&)>& dropDamage,
                               const std::function<void(JournalHead&, JournalInfo&)>& scrub, int& dropped,
                               bool& busy);
// True while a run holds the entry's lock (it is being written).
bool JournalEntryBusy(const std::string& systemDir, uint32_t id);

// A hold on one entry (an undo's): while it lasts the entry is not removed.
struct JournalHold {
  int fd = -1;
  JournalHold() = default;
  JournalHold(const JournalHold&) = delete;
  JournalHold& operator=(const JournalHold&) = delete;
  ~JournalHold();
};
// Takes the hold. False with error when the entry is gone, or busy (set)
// when another run writes it or is removing it.
bool JournalHoldEntry(const std::string& systemDir, uint32_t id, JournalHold& hold, bool& busy, std::string& error,
                      int tries = 0);
