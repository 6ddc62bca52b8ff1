// The journal of stores: one file per entry (a save, a validation, a global
// pass, an import, an undo) in SYSTEM/JOURNAL/, named by the entry's number
// ("00000042.JNL"). Each file is an entry head followed by chunks, one per
// batch of records written at once; a chunk holds, for each record, its
// number and the bytes the store changed in it, old and new. A chunk's head
// carries its length and the records it covers under a checksum of its own,
// and its records a checksum of theirs, so that a damaged chunk is named and
// skipped to the next, and a file cut short (a run killed part way) is read
// up to its last whole chunk.
//
// Entries of format 3 carry, between the head and the chunks, who made the
// entry and why: the Unix user, the caller of an editor run, the reason
// given and the command's arguments. Entries of format 2 (no such block)
// and format 1 (per record, a block of the record as it stood before the
// store and the new bytes of what changed) are still read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/user_record.h"

constexpr char JournalDirName[] = "JOURNAL";
constexpr char JournalMagic[4] = {'T', 'V', 'X', 'J'};
constexpr uint16_t JournalVersion = 3;     // what is written: a head, who made it, chunks
constexpr uint16_t JournalVersionTwo = 2;  // a head and chunks, still read
constexpr uint16_t JournalVersionOne = 1;  // whole before-images, still read

#pragma pack(push, 1)
struct JournalHead {
  char Magic[4];      // JournalMagic
  uint16_t Version;   // JournalVersion (or an older one still read)
  uint16_t Node;      // the node the store was made from; 0 = the local console
  uint32_t Id;        // the entry's number, from 1, as its file is named
  int64_t Time;       // seconds since 1970-01-01 UTC, when the entry began
  uint32_t Undoes;    // the entry this one took back; 0 for none
  char Command[32];   // what made the stores ("save", "global change", ...), zero-terminated
  uint32_t Checksum;  // CRC-32 of the bytes before it
};

constexpr char JournalInfoMagic[4] = {'T', 'V', 'X', 'W'};

// Format 3: after the entry head, who made it. Followed by Size bytes of
// items, each a u8 tag (JournalItem), a u16 length and that many bytes; a
// reader skips tags it does not know.
struct JournalInfoHead {
  char Magic[4];           // JournalInfoMagic
  uint32_t Size;           // bytes of items after this head
  uint32_t ItemsChecksum;  // CRC-32 of the items
  uint32_t Checksum;       // CRC-32 of the bytes before it
};

enum class JournalItem : uint8_t {
  Uid = 1,        // u32: the real uid of the run
  User = 2,       // the name of that uid
  Caller = 3,     // i32: the caller's record (from 0) of an editor run
  Reason = 4,     // --reason, UTF-8 as given
  Arguments = 5,  // the command line after --system DIR, UTF-8
  Forgotten = 6,  // i32: the record a forget blanked (its entry holds no bytes of him)
};

constexpr char JournalChunkMagic[4] = {'T', 'V', 'X', 'C'};

// Followed by Size bytes of records.
struct JournalChunkHead {
  char Magic[4];             // JournalChunkMagic
  uint32_t Size;             // bytes of the records after this head
  uint32_t Count;            // records in the chunk
  int32_t First, Last;       // the lowest and the highest record number in it
  uint32_t RecordsChecksum;  // CRC-32 of the records
  uint32_t Checksum;         // CRC-32 of the bytes before it
};

enum class JournalKind : uint8_t {
  Changed = 0,  // change runs: (u16 offset, u16 length, old bytes, new bytes) ...
  Added = 1,    // the record as it was appended (UserRecordSize bytes)
  Removed = 2,  // the last record as it stood when it was cut off (UserRecordSize bytes)
};

// One record of a chunk: followed by Size bytes of what its kind says.
struct JournalRecordHead {
  int32_t Number;  // the record, from 0
  uint8_t Kind;    // JournalKind
  uint16_t Size;
};

// Format 1: followed by the record before the store (UserRecordSize bytes)
// and then ChangeSize bytes of runs (u16 offset, u16 length, new bytes).
struct JournalBlockHeadOne {
  int32_t Number;       // the record, from 0
  uint16_t ChangeSize;  // bytes of change runs after the before-image
  uint32_t Checksum;    // CRC-32 of Number and ChangeSize, the before-image and the runs
};
#pragma pack(pop)

static_assert(sizeof(JournalHead) == 4 + 2 + 2 + 4 + 8 + 4 + 32 + 4);
static_assert(offsetof(JournalHead, Checksum) == 56);
static_assert(sizeof(JournalInfoHead) == 16);
static_assert(sizeof(JournalChunkHead) == 28);
static_assert(offsetof(JournalChunkHead, Checksum) == 24);
static_assert(sizeof(JournalRecordHead) == 7);
static_assert(sizeof(JournalBlockHeadOne) == 10);

// A chunk holds at most this many records: a damaged one costs no more.
constexpr uint32_t JournalChunkRecords = 64;

// CRC-32 (the polynomial of zip and PNG), continued from crc.
uint32_t JournalCrc(const void* bytes, size_t count, uint32_t crc = 0);

// Format 1's change runs (u16 offset, u16 length, new bytes) that turn
// before into after (empty when they are equal). Only read now: the tests
// write format 1 entries with it.
std::string JournalChanges(const UserRecord& before, const UserRecord& after);
// Applies format 1's change runs to a record; false when they do not fit it.
bool JournalApplyChanges(UserRecord& record, std::string_view changes);

// The runs of a changed record (u16 offset, u16 length, old, new) that
// tell before from after.
std::string JournalRuns(const UserRecord& before, const UserRecord& after);
// True when runs are well formed for a record.
bool JournalRunsValid(std::string_view runs);
// Calls visit(offset, length, old, new) for each run of valid runs.
template <typename Visit>
void JournalForEachRun(std::string_view runs, Visit visit) {
  for (size_t at = 0; at + 4 <= runs.size();) {
    size_t offset = uint8_t(runs[at]) | size_t(uint8_t(runs[at + 1])) << 8;
    size_t length = uint8_t(runs[at + 2]) | size_t(uint8_t(runs[at + 3])) << 8;
    visit(offset, length, runs.data() + at + 4, runs.data() + at + 4 + length);
    at += 4 + 2 * length;
  }
}

// One record of a chunk appended to out: a change (nothing when before and
// after are equal), an addition or a removal.
void JournalAppendBlock(std::string& out, int32_t number, const UserRecord& before, const UserRecord& after);
void JournalAppendWhole(std::string& out, JournalKind kind, int32_t number, const UserRecord& record);
// The same change as a string of its own (for the tests).
std::string JournalBlock(int32_t number, const UserRecord& before, const UserRecord& after);

// The records of one chunk, as they are read back.
struct JournalRecordView {
  int32_t number;
  JournalKind kind;
  std::string_view bytes;  // the runs, or the whole record
};
// Walks the records of a chunk's body (count of them). False when they are
// not well formed; visit is called for each record read before that.
template <typename Visit>
bool JournalForEachRecord(std::string_view body, Visit visit) {
  size_t at = 0;
  while (at < body.size()) {
    JournalRecordHead h;
    if (body.size() - at < sizeof h) return false;
    body.substr(at, sizeof h).copy(reinterpret_cast<char*>(&h), sizeof h);
    at += sizeof h;
    if (body.size() - at < h.Size) return false;
    std::string_view bytes = body.substr(at, h.Size);
    at += h.Size;
    bool whole = h.Kind == uint8_t(JournalKind::Added) || h.Kind == uint8_t(JournalKind::Removed);
    if (h.Number < 0 || (whole && h.Size != UserRecordSize) ||
        (h.Kind == uint8_t(JournalKind::Changed) && (h.Size == 0 || !JournalRunsValid(bytes))) ||
        (!whole && h.Kind != uint8_t(JournalKind::Changed)))
      return false;
    visit(JournalRecordView{h.Number, JournalKind(h.Kind), bytes});
  }
  return true;
}

// The head of a chunk of records (records made by JournalAppendBlock and
// JournalAppendWhole), with its checksums.
JournalChunkHead JournalMakeChunkHead(std::string_view records);
bool JournalChunkHeadValid(const JournalChunkHead& head);

// Who made an entry and why, as format 3 holds it.
struct JournalInfo {
  bool known = false;  // the entry says (format 3)
  uint32_t uid = 0;
  std::string user;     // empty when the uid has no name
  int32_t caller = -1;  // the caller's record from 0; -1: no caller (the command line)
  std::string reason, arguments;
  int32_t forgotten = -1;  // a forget's record; -1 for every other entry
};
// An item's text is cut at this length.
constexpr size_t JournalItemMost = 4000;
// The block (its head and items) that follows a format 3 head.
std::string JournalMakeInfo(const JournalInfo& info);
// Reads the block's head at the start of bytes: false when it is no sound
// head; size is then the items' length after it.
bool JournalInfoHeadAt(std::string_view bytes, uint32_t& size);
// The items (as JournalInfoHeadAt measured them) into info; false when
// their checksum or their form is wrong.
bool JournalReadInfo(std::string_view block, JournalInfo& info);

// A filled entry head with its checksum.
JournalHead JournalMakeHead(uint32_t id, int64_t time, uint16_t node, uint32_t undoes, std::string_view command);
bool JournalHeadValid(const JournalHead& head);

// Reads format 1's block at the start of bytes: false when it is cut short
// or its checksum is wrong. used is the block's length (also when it is
// false: how long the block says it is).
bool JournalReadBlockOne(std::string_view bytes, int32_t& number, UserRecord& before, UserRecord& after,
                         size_t& used);
