// The journal's files: SYSTEM/JOURNAL/, one file per entry. An entry is
// made when its first record is stored and each record's before-image is
// written to it before the record itself is overwritten, so that a run
// killed part way leaves the entry of the part it did. The directory keeps
// the newest JournalKeepEntries entries, and fewer when they pass
// JournalKeepBytes; older ones are removed when a new entry is made (beside
// the stores that fill it: JournalFinish waits until they are gone).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/journal.h"

constexpr size_t JournalKeepEntries = 100;
constexpr uint64_t JournalKeepBytes = 64ull << 20;

std::string JournalDir(const std::string& systemDir);

// The entry being written. Empty until its first records are added.
struct JournalWriter {
  std::string systemDir;
  std::string command;
  uint16_t node = 0;
  uint32_t undoes = 0;
  int fd = -1;
  uint32_t id = 0;
  uint64_t size = 0;       // bytes in the entry's file
  uint64_t unflushed = 0;  // bytes written since the last flush was begun
};

// An entry that grows by this much is forced to the disk while it grows.
constexpr uint64_t JournalFlushBytes = 8ull << 20;

// Makes the entry's file on first use and appends the blocks (each one
// from JournalBlock) in one write. Empty on success, else why not.
std::string JournalAppend(JournalWriter& w, const std::string& blocks);
// Forces the entry to the disk and closes it.
void JournalFinish(JournalWriter& w);

struct JournalRecord {
  int32_t number;
  UserRecord before, after;
};

struct JournalEntry {
  JournalHead head;
  std::vector<JournalRecord> records;  // in the order they were stored
  bool cutShort = false;               // the file ends in a partial or damaged block
  uint64_t bytes = 0;
};

// The entries' numbers, oldest first.
std::vector<uint32_t> JournalIds(const std::string& systemDir);
// Reads one entry; false with error when it is missing or its head is bad.
bool JournalLoad(const std::string& systemDir, uint32_t id, JournalEntry& entry, std::string& error);
