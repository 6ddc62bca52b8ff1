// The journal of stores: one file per entry (a save, a validation, a global
// pass, an undo) in SYSTEM/JOURNAL/, named by the entry's number
// ("00000042.JNL"). Each file is an entry head followed by one block per
// record the entry changed: the record as it stood before the store, and the
// bytes the store changed in it. Every part carries a CRC-32, so that a file
// cut short (a run killed part way) is read up to its last whole block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/user_record.h"

constexpr char JournalDirName[] = "JOURNAL";
constexpr char JournalMagic[4] = {'T', 'V', 'X', 'J'};
constexpr uint16_t JournalVersion = 1;

#pragma pack(push, 1)
struct JournalHead {
  char Magic[4];      // JournalMagic
  uint16_t Version;   // JournalVersion
  uint16_t Node;      // the node the store was made from; 0 = the local console
  uint32_t Id;        // the entry's number, from 1, as its file is named
  int64_t Time;       // seconds since 1970-01-01 UTC, when the entry began
  uint32_t Undoes;    // the entry this one took back; 0 for none
  char Command[32];   // what made the stores ("save", "global change", ...), zero-terminated
  uint32_t Checksum;  // CRC-32 of the bytes before it
};

// Followed by the record before the store (UserRecordSize bytes) and then
// ChangeSize bytes of changes: runs of (u16 offset, u16 length, bytes) that
// turn the before-image into what the store wrote.
struct JournalBlockHead {
  int32_t Number;       // the record, from 0
  uint16_t ChangeSize;  // bytes of change runs after the before-image
  uint32_t Checksum;    // CRC-32 of Number and ChangeSize, the before-image and the runs
};
#pragma pack(pop)

static_assert(sizeof(JournalHead) == 4 + 2 + 2 + 4 + 8 + 4 + 32 + 4);
static_assert(offsetof(JournalHead, Checksum) == 56);
static_assert(sizeof(JournalBlockHead) == 10);

// CRC-32 (the polynomial of zip and PNG), continued from crc.
uint32_t JournalCrc(const void* bytes, size_t count, uint32_t crc = 0);

// The change runs that turn before into after (empty when they are equal).
std::string JournalChanges(const UserRecord& before, const UserRecord& after);
// Applies change runs to a record; false when they do not fit it.
bool JournalApplyChanges(UserRecord& record, std::string_view changes);

// One block as stored.
std::string JournalBlock(int32_t number, const UserRecord& before, const UserRecord& after);
// The same block appended to out, without a copy of its own (a pass makes
// one per record it changes).
void JournalAppendBlock(std::string& out, int32_t number, const UserRecord& before, const UserRecord& after);
// A filled entry head with its checksum.
JournalHead JournalMakeHead(uint32_t id, int64_t time, uint16_t node, uint32_t undoes, std::string_view command);
bool JournalHeadValid(const JournalHead& head);

// Reads the block at the start of bytes: false when it is cut short or its
// checksum is wrong (the rest of the file is then ignored). used is the
// block's length.
bool JournalReadBlock(std::string_view bytes, int32_t& number, UserRecord& before, UserRecord& after, size_t& used);
