// The journal's file format: checksums, change runs, and a torn tail.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/journal.h"
#include "harness.h"
#include "host/store/journal.h"

namespace {

UserRecord Patterned(int seed) {
  UserRecord r;
  uint8_t* b = reinterpret_cast<uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) b[i] = uint8_t(i * 7 + seed);
  return r;
}

}  // namespace

TEST(JournalFormatTest, CrcIsTheStandardOne) {
  EXPECT_EQ(JournalCrc("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(JournalCrc("", 0), 0u);
  // In pieces as in one go, at every split.
  std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
  for (size_t split = 0; split <= text.size(); ++split)
    EXPECT_EQ(JournalCrc(text.data() + split, text.size() - split, JournalCrc(text.data(), split)),
              JournalCrc(text.data(), text.size()))
        << split;
}

// The checksum of long stretches (folded many bytes a step where the
// processor can) equals the plain bit-by-bit CRC-32 at every length and
// alignment, also continued from an earlier checksum.
TEST(JournalFormatTest, CrcOfLongStretchesIsTheBitwiseOne) {
  auto bitwise = [](const uint8_t* p, size_t n, uint32_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  };
  std::vector<uint8_t> bytes(4200);
  uint32_t seed = 7;
  for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  for (size_t offset : {0, 1, 3, 8, 15}) {
    for (size_t n = 0; n <= 300; ++n)
      ASSERT_EQ(JournalCrc(bytes.data() + offset, n), bitwise(bytes.data() + offset, n, 0)) << offset << "+" << n;
    for (size_t n : {1331, 1345, 2662, 4096, 4185})
      ASSERT_EQ(JournalCrc(bytes.data() + offset, n, 0x12345678u), bitwise(bytes.data() + offset, n, 0x12345678u))
          << offset << "+" << n;
  }
  std::vector<uint8_t> same(2000, 0xFF), zeros(2000, 0);
  EXPECT_EQ(JournalCrc(same.data(), same.size()), bitwise(same.data(), same.size(), 0));
  EXPECT_EQ(JournalCrc(zeros.data(), zeros.size()), bitwise(zeros.data(), zeros.size(), 0));
}

TEST(JournalFormatTest, ChangeRunsTurnBeforeIntoAfter) {
  UserRecord before = Patterned(1);
  struct Case {
    const char* what;
    std::vector<size_t> offsets;
  } cases[] = {
      {"nothing", {}},
      {"first byte", {0}},
      {"last byte", {UserRecordSize - 1}},
      {"close together", {100, 102, 105, 111}},
      {"far apart", {3, 700, 1300}},
  };
  for (const auto& c : cases) {
    UserRecord after = before;
    for (size_t at : c.offsets) reinterpret_cast<uint8_t*>(&after)[at] ^= 0xFF;
    std::string runs = JournalChanges(before, after);
    EXPECT_EQ(runs.empty(), c.offsets.empty()) << c.what;
    UserRecord rebuilt = before;
    ASSERT_TRUE(JournalApplyChanges(rebuilt, runs)) << c.what;
    EXPECT_EQ(std::memcmp(&rebuilt, &after, UserRecordSize), 0) << c.what;
  }
  // Every byte changed.
  UserRecord other = Patterned(2);
  UserRecord rebuilt = before;
  ASSERT_TRUE(JournalApplyChanges(rebuilt, JournalChanges(before, other)));
  EXPECT_EQ(std::memcmp(&rebuilt, &other, UserRecordSize), 0);
  // Runs that do not fit the record are refused.
  EXPECT_FALSE(JournalApplyChanges(rebuilt, std::string("\x30\x05\x10\x00", 4) + std::string(16, 'x')));
  EXPECT_FALSE(JournalApplyChanges(rebuilt, std::string("\x01\x00\x05\x00xx", 6)));
}

namespace {

// A record's runs put onto a copy of record: their new bytes, or their old.
UserRecord WithRuns(UserRecord record, const JournalRecord& r, bool fresh) {
  JournalForEachRun(r.bytes, [&](size_t offset, size_t length, const char* old, const char* now) {
    std::memcpy(reinterpret_cast<char*>(&record) + offset, fresh ? now : old, length);
  });
  return record;
}

bool SameRecord(const UserRecord& a, const UserRecord& b) { return std::memcmp(&a, &b, UserRecordSize) == 0; }

JournalEntry Load(const std::string& dir, uint32_t id) {
  JournalEntry e;
  std::string error;
  EXPECT_TRUE(JournalLoad(dir, id, e, error)) << error;
  return e;
}

// An entry of the first format, as runs before this one wrote it: the head,
// then per record its block (head, before-image, change runs).
std::string EntryOfFormatOne(const std::vector<std::pair<UserRecord, UserRecord>>& changes) {
  JournalHead head = JournalMakeHead(1, 1700000000, 1, 0, "global change");
  head.Version = JournalVersionOne;
  head.Checksum = JournalCrc(&head, offsetof(JournalHead, Checksum));
  std::string out(reinterpret_cast<const char*>(&head), sizeof head);
  int32_t number = 10;
  for (const auto& [before, after] : changes) {
    std::string runs = JournalChanges(before, after);
    JournalBlockHeadOne b{number++, uint16_t(runs.size()), 0};
    uint32_t crc = JournalCrc(&b, offsetof(JournalBlockHeadOne, Checksum));
    crc = JournalCrc(&before, UserRecordSize, crc);
    b.Checksum = JournalCrc(runs.data(), runs.size(), crc);
    out.append(reinterpret_cast<const char*>(&b), sizeof b);
    out.append(reinterpret_cast<const char*>(&before), UserRecordSize);
    out += runs;
  }
  return out;
}

}  // namespace

TEST(JournalFormatTest, RunsHoldTheOldAndTheNewBytes) {
  UserRecord before = Patterned(1);
  const std::vector<std::vector<size_t>> cases = {
      {0}, {UserRecordSize - 1}, {100, 102, 105, 111}, {3, 700, 1300}, {96, 97}};
  for (const auto& offsets : cases) {
    UserRecord after = before;
    for (size_t at : offsets) reinterpret_cast<uint8_t*>(&after)[at] ^= 0xFF;
    std::string block = JournalBlock(5, before, after);
    JournalRecord r;
    ASSERT_TRUE(JournalForEachRecord(block, [&](const JournalRecordView& v) {
      r = JournalRecord{v.number, v.kind, std::string(v.bytes)};
    }));
    EXPECT_EQ(r.number, 5);
    EXPECT_TRUE(SameRecord(after, WithRuns(before, r, true))) << offsets[0];
    EXPECT_TRUE(SameRecord(before, WithRuns(after, r, false))) << offsets[0];
  }
  // One change of one 2-byte field: the record's number, its kind and size,
  // and one run of its old and new bytes.
  UserRecord after = before;
  after.Level = uint16_t(before.Level ^ 0x0101);
  EXPECT_EQ(JournalBlock(5, before, after).size(), 15u);
  EXPECT_TRUE(JournalBlock(5, before, before).empty());
  // Every byte changed.
  EXPECT_EQ(JournalBlock(5, before, Patterned(2)).size(), sizeof(JournalRecordHead) + 4 + 2 * UserRecordSize);
  // Runs that do not fit the record are refused.
  EXPECT_FALSE(JournalRunsValid(std::string("\x30\x05\x10\x00", 4) + std::string(32, 'x')));
  EXPECT_FALSE(JournalRunsValid(std::string("\x01\x00\x05\x00xxxxx", 9)));
}

// A file cut anywhere in its last chunk reads up to the last whole chunk (a
// torn tail); a damaged chunk is named by the records it covers and skipped,
// and reading goes on with the chunks after it.
TEST_F(HostFixture, JournalChunksTornAndDamaged) {
  UserRecord a = Patterned(3), b = Patterned(4), c = Patterned(5);
  JournalWriter w;
  w.systemDir = dir;
  w.command = "global change";
  w.node = 2;
  ASSERT_EQ(JournalAppend(w, JournalBlock(7, a, b) + JournalBlock(8, a, c)), "");
  ASSERT_EQ(JournalAppend(w, JournalBlock(9, b, c)), "");
  ASSERT_EQ(JournalAppend(w, JournalBlock(11, c, a)), "");
  JournalFinish(w);
  ASSERT_EQ(w.id, 1u);
  // The chunks follow the head and the block that says who made the entry.
  const size_t start = sizeof(JournalHead) + JournalMakeInfo(w.info).size();
  std::string path = JournalDir(dir) + "00000001.JNL";
  std::string whole = testutil::ReadFile(path);
  JournalEntry e = Load(dir, 1);
  EXPECT_FALSE(e.cutShort);
  EXPECT_TRUE(e.damaged.empty());
  EXPECT_STREQ(e.head.Command, "global change");
  EXPECT_EQ(e.head.Version, JournalVersion);
  ASSERT_EQ(e.records.size(), 4u);
  EXPECT_EQ(e.records[2].number, 9);
  EXPECT_EQ(e.records[2].bytes, JournalRuns(b, c));
  size_t first = start + sizeof(JournalChunkHead) + JournalBlock(7, a, b).size() + JournalBlock(8, a, c).size();
  size_t second = first + sizeof(JournalChunkHead) + JournalBlock(9, b, c).size();
  for (size_t cut : {second + 1, second + 20, second + 40, whole.size() - 1}) {
    testutil::WriteFile(path, whole.substr(0, cut));
    e = Load(dir, 1);
    EXPECT_TRUE(e.cutShort) << cut;
    EXPECT_TRUE(e.damaged.empty()) << cut;
    EXPECT_EQ(e.records.size(), 3u) << cut;
  }
  // Zeros after the last chunk (blocks a power cut left unwritten) are a torn tail too.
  testutil::WriteFile(path, whole.substr(0, second) + std::string(300, '\0'));
  e = Load(dir, 1);
  EXPECT_TRUE(e.cutShort);
  EXPECT_TRUE(e.damaged.empty());
  struct Case {
    const char* what;
    size_t at;
    bool known;  // the chunk's head was whole: its records are named
    size_t records;
  } cases[] = {
      {"a record of the first chunk", first - 30, true, 2},
      {"the head of the first chunk", start + 6, false, 2},
      {"the head of the second chunk", first + 2, false, 3},
      {"a record of the last chunk", whole.size() - 5, true, 3},
  };
  for (const Case& k : cases) {
    std::string damaged = whole;
    damaged[k.at] ^= 1;
    testutil::WriteFile(path, damaged);
    e = Load(dir, 1);
    EXPECT_FALSE(e.cutShort) << k.what;
    ASSERT_EQ(e.damaged.size(), 1u) << k.what;
    EXPECT_EQ(e.damaged[0].known, k.known) << k.what;
    EXPECT_EQ(e.records.size(), k.records) << k.what;
    if (k.at < first) {
      EXPECT_EQ(e.damaged[0].offset, start) << k.what;
      EXPECT_EQ(e.damaged[0].length, first - start) << k.what;
      if (k.known) {
        EXPECT_EQ(e.damaged[0].first, 7) << k.what;
        EXPECT_EQ(e.damaged[0].last, 8) << k.what;
      }
      EXPECT_EQ(e.records[0].number, 9) << k.what;
    }
  }
  std::string damaged = whole;
  damaged[20] ^= 1;  // in the head: not an entry at all
  testutil::WriteFile(path, damaged);
  std::string error;
  EXPECT_FALSE(JournalLoad(dir, 1, e, error));
}

// Entries written in the first format (whole before-images) are read as
// their changes; a damaged block is not a torn tail, and the blocks after it
// are read.
TEST_F(HostFixture, JournalEntriesOfTheFirstFormatAreRead) {
  UserRecord a = Patterned(3), b = Patterned(4), c = Patterned(5);
  std::string whole = EntryOfFormatOne({{a, b}, {b, c}, {c, a}});
  ASSERT_EQ(mkdir(JournalDir(dir).c_str(), 0755), 0);
  std::string path = JournalDir(dir) + "00000001.JNL";
  testutil::WriteFile(path, whole);
  JournalEntry e = Load(dir, 1);
  EXPECT_EQ(e.head.Version, JournalVersionOne);
  ASSERT_EQ(e.records.size(), 3u);
  EXPECT_EQ(e.records[1].number, 11);
  EXPECT_TRUE(SameRecord(WithRuns(b, e.records[1], true), c));
  EXPECT_TRUE(SameRecord(WithRuns(c, e.records[1], false), b));
  size_t block = sizeof(JournalBlockHeadOne) + UserRecordSize + JournalChanges(a, b).size();
  testutil::WriteFile(path, whole.substr(0, whole.size() - 7));
  e = Load(dir, 1);
  EXPECT_TRUE(e.cutShort);
  EXPECT_EQ(e.records.size(), 2u);
  std::string damaged = whole;
  damaged[sizeof(JournalHead) + 500] ^= 1;  // in the first block's before-image
  testutil::WriteFile(path, damaged);
  e = Load(dir, 1);
  EXPECT_FALSE(e.cutShort);
  ASSERT_EQ(e.damaged.size(), 1u);
  EXPECT_EQ(e.damaged[0].offset, sizeof(JournalHead));
  EXPECT_EQ(e.damaged[0].length, block);
  ASSERT_EQ(e.records.size(), 2u);
  EXPECT_EQ(e.records[0].number, 11);
}

// One change of one 2-byte field in every user writes at most 16 bytes of
// journal per user.
TEST_F(HostFixture, AChangeOfOneFieldCostsTheJournalAFewBytesAUser) {
  constexpr int32_t count = 1000;
  std::vector<UserRecord> users;
  for (int32_t n = 0; n < count; ++n) users.push_back(testutil::MakeUser(n, "User " + std::to_string(n)));
  StartWith(users);
  HostBeginEntry("change");
  for (int32_t first = 0; first < count; first += 256)
    ASSERT_EQ(HostUpdateUsers(
                  first, std::min<int32_t>(256, count - first),
                  [](UserRecord& r, void*) {
                    r.Level = uint16_t(r.Level + 7);
                    return true;
                  },
                  nullptr),
              std::min<int32_t>(256, count - first));
  HostEndEntry();
  ASSERT_EQ(JournalIds(dir).size(), 1u);
  JournalEntry e = Load(dir, 1);
  ASSERT_EQ(e.records.size(), size_t(count));
  EXPECT_LE(double(e.bytes - sizeof(JournalHead)) / count, 16.0) << e.bytes;
}

// A user made by the editor's C is an entry of its own: an addition.
TEST_F(HostFixture, ACreatedUserIsJournaled) {
  StartWith({testutil::MakeUser(0, "First"), testutil::MakeUser(1, "Second")});
  UserRecord added{};
  ASSERT_TRUE(HostAppendUser(added));
  EXPECT_EQ(added.RecordNo, 2);
  ASSERT_EQ(JournalIds(dir).size(), 1u);
  JournalEntry e = Load(dir, 1);
  EXPECT_STREQ(e.head.Command, "create");
  ASSERT_EQ(e.records.size(), 1u);
  EXPECT_EQ(e.records[0].kind, JournalKind::Added);
  EXPECT_EQ(e.records[0].number, 2);
  EXPECT_EQ(e.records[0].bytes, std::string(reinterpret_cast<const char*>(&added), UserRecordSize));
}

// A pass whose entry outgrows JournalFlushBytes is forced to the disk in
// pieces while it runs (beside the pass); once the entry is finished every
// record stands whole in it.
TEST_F(HostFixture, LargePassEntryIsWholeWhenFinished) {
  // Every byte but the record number changes: two copies of each a record.
  const int32_t count = int32_t(JournalFlushBytes / (2 * UserRecordSize)) * 2 + 100;
  std::vector<UserRecord> users;
  for (int32_t n = 0; n < count; ++n) users.push_back(testutil::MakeUser(n, "User " + std::to_string(n)));
  StartWith(users);
  auto fill = [](UserRecord& r, uint8_t value) {
    int32_t number = r.RecordNo;
    std::memset(&r, value, sizeof r);
    r.RecordNo = number;
  };
  auto pass = [&](uint8_t value) {
    HostBeginEntry("global change");
    for (int32_t first = 0; first < count; first += 256) {
      int32_t n = std::min<int32_t>(256, count - first);
      static uint8_t with;
      with = value;
      ASSERT_EQ(HostUpdateUsers(
                    first, n,
                    [](UserRecord& r, void*) {
                      int32_t number = r.RecordNo;
                      std::memset(&r, with, sizeof r);
                      r.RecordNo = number;
                      return true;
                    },
                    nullptr),
                n);
    }
    HostEndEntry();
  };
  for (uint8_t value : {0x22, 0x33}) pass(value);
  ASSERT_EQ(JournalIds(dir), (std::vector<uint32_t>{1, 2}));
  JournalEntry e = Load(dir, 2);
  EXPECT_FALSE(e.cutShort);
  EXPECT_TRUE(e.damaged.empty());
  EXPECT_GT(e.bytes, JournalFlushBytes);
  ASSERT_EQ(e.records.size(), size_t(count));
  for (int32_t n = 0; n < count; n += 997) {
    EXPECT_EQ(e.records[size_t(n)].number, n);
    UserRecord was = users[size_t(n)], now = users[size_t(n)];
    fill(was, 0x22);
    fill(now, 0x33);
    EXPECT_TRUE(SameRecord(WithRuns(was, e.records[size_t(n)], true), now)) << n;
    EXPECT_TRUE(SameRecord(WithRuns(now, e.records[size_t(n)], false), was)) << n;
  }
  EXPECT_EQ(Stored(count - 1).Level, 0x3333);
}

// A word after the options is a command when it names one; its arguments
// follow it whatever they look like.
TEST(ProgramCommandLineTest, CommandWordsAndReadOnly) {
  Options o;
  std::string error;
  ASSERT_TRUE(testutil::Parse({"--system", "/s", "--read-only", "history", "3"}, o, error)) << error;
  EXPECT_TRUE(o.settings.readOnly);
  EXPECT_EQ(o.command, (std::vector<std::string>{"history", "3"}));
  ASSERT_TRUE(testutil::Parse({"--system", "/s", "undo", "--user"}, o, error)) << error;
  EXPECT_EQ(o.command, (std::vector<std::string>{"undo", "--user"}));
  ASSERT_TRUE(testutil::Parse({"--system", "/s"}, o, error)) << error;
  EXPECT_TRUE(o.command.empty());
  EXPECT_FALSE(o.settings.readOnly);
  EXPECT_FALSE(testutil::Parse({"history", "--system", "/s"}, o, error));  // the system comes first
  EXPECT_FALSE(testutil::Parse({"--system", "/s", "frobnicate"}, o, error));
  EXPECT_EQ(error, "unexpected argument 'frobnicate' (see torvex --help)");
}

// Who made an entry comes back as written; an item of a later version is
// skipped; a block whose checksum fails is refused.
TEST(JournalFormatTest, WhoMadeTheEntryComesBack) {
  JournalInfo info;
  info.uid = 1001;
  info.user = "alice";
  info.caller = 4;
  info.reason = "asked \x1b[2J by phone";
  info.arguments = "set 5 city=Duluth";
  info.forgotten = 7;
  std::string block = JournalMakeInfo(info);
  JournalInfo back;
  ASSERT_TRUE(JournalReadInfo(block, back));
  EXPECT_TRUE(back.known);
  EXPECT_EQ(back.uid, 1001u);
  EXPECT_EQ(back.user, "alice");
  EXPECT_EQ(back.caller, 4);
  EXPECT_EQ(back.reason, info.reason);
  EXPECT_EQ(back.arguments, info.arguments);
  EXPECT_EQ(back.forgotten, 7);
  // Nothing but the uid: no caller, no forget.
  ASSERT_TRUE(JournalReadInfo(JournalMakeInfo(JournalInfo{}), back));
  EXPECT_EQ(back.caller, -1);
  EXPECT_EQ(back.forgotten, -1);
  EXPECT_TRUE(back.user.empty());
  // A later version's item (tag 99) among them is skipped.
  std::string items = block.substr(sizeof(JournalInfoHead)) + std::string("\x63\x02\x00zz", 5);
  JournalInfoHead h{};
  std::memcpy(h.Magic, JournalInfoMagic, 4);
  h.Size = uint32_t(items.size());
  h.ItemsChecksum = JournalCrc(items.data(), items.size());
  h.Checksum = JournalCrc(&h, offsetof(JournalInfoHead, Checksum));
  ASSERT_TRUE(JournalReadInfo(std::string(reinterpret_cast<const char*>(&h), sizeof h) + items, back));
  EXPECT_EQ(back.user, "alice");
  std::string bad = block;
  bad.back() ^= 1;
  EXPECT_FALSE(JournalReadInfo(bad, back));
  // A text longer than an item holds is cut.
  info.reason = std::string(JournalItemMost + 50, 'r');
  ASSERT_TRUE(JournalReadInfo(JournalMakeInfo(info), back));
  EXPECT_EQ(back.reason.size(), JournalItemMost);
}

// Entries of format 2 (a head and chunks, no block of who made them) are
// read as before; a damaged block of who made a format 3 entry is named and
// the chunks after it are read.
TEST_F(HostFixture, JournalReadsFormatTwoAndADamagedWhoBlock) {
  UserRecord a = Patterned(3), b = Patterned(4);
  std::string records = JournalBlock(7, a, b);
  JournalChunkHead chunk = JournalMakeChunkHead(records);
  std::string chunks = std::string(reinterpret_cast<const char*>(&chunk), sizeof chunk) + records;
  JournalHead head = JournalMakeHead(1, 1700000000, 2, 0, "global change");
  head.Version = JournalVersionTwo;
  head.Checksum = JournalCrc(&head, offsetof(JournalHead, Checksum));
  ASSERT_EQ(mkdir(JournalDir(dir).c_str(), 0755), 0);
  testutil::WriteFile(JournalDir(dir) + "00000001.JNL",
                      std::string(reinterpret_cast<const char*>(&head), sizeof head) + chunks);
  JournalEntry e = Load(dir, 1);
  EXPECT_FALSE(e.info.known);
  ASSERT_EQ(e.records.size(), 1u);
  EXPECT_EQ(e.records[0].bytes, JournalRuns(a, b));
  EXPECT_TRUE(e.damaged.empty());

  head = JournalMakeHead(2, 1700000000, 2, 0, "set");
  JournalInfo info = JournalRunner();
  info.reason = "typo";
  std::string block = JournalMakeInfo(info);
  block[sizeof(JournalInfoHead) + 2] ^= 1;
  testutil::WriteFile(JournalDir(dir) + "00000002.JNL",
                      std::string(reinterpret_cast<const char*>(&head), sizeof head) + block + chunks);
  e = Load(dir, 2);
  EXPECT_FALSE(e.info.known);
  ASSERT_EQ(e.damaged.size(), 1u);
  EXPECT_EQ(e.damaged[0].offset, sizeof head);
  EXPECT_EQ(e.damaged[0].length, block.size());
  EXPECT_EQ(e.records.size(), 1u);
}

// Records dropped from an entry leave the others readable under sound
// checksums, what the head says may be scrubbed, and the file keeps its
// mode; an entry another run holds is refused.
TEST_F(HostFixture, JournalDropsRecordsFromAnEntry) {
  UserRecord a = Patterned(3), b = Patterned(4);
  JournalWriter w;
  w.systemDir = dir;
  w.command = "change city set Tulsa";
  w.info = JournalRunner();
  w.info.arguments = "change --record 8 city set Tulsa";
  std::string records;
  for (int32_t n : {7, 8, 9}) records += JournalBlock(n, a, b);
  ASSERT_EQ(JournalAppend(w, records), "");
  ASSERT_EQ(JournalAppend(w, JournalBlock(8, b, a)), "");
  JournalFinish(w);
  std::string path = JournalDir(dir) + "00000001.JNL";
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  auto eight = [](const JournalRecordView& r) { return r.number == 8; };
  auto none = [](const JournalDamage&) { return false; };
  auto scrub = [](JournalHead& h, JournalInfo& i) {
    std::memset(h.Command, 0, sizeof h.Command);
    std::strcpy(h.Command, "change");
    i.arguments = "change (gone)";
  };
  int dropped = 0;
  bool busy = false;
  {
    JournalHold hold;
    std::string error;
    ASSERT_TRUE(JournalHoldEntry(dir, 1, hold, busy, error)) << error;
    EXPECT_NE(JournalDropRecords(dir, 1, eight, none, scrub, dropped, busy), "");
    EXPECT_TRUE(busy);
  }
  EXPECT_EQ(JournalDropRecords(dir, 1, eight, none, scrub, dropped, busy), "");
  EXPECT_FALSE(busy);
  EXPECT_EQ(dropped, 2);
  JournalEntry e = Load(dir, 1);
  EXPECT_TRUE(e.damaged.empty());
  EXPECT_FALSE(e.cutShort);
  ASSERT_EQ(e.records.size(), 2u);
  EXPECT_EQ(e.records[0].number, 7);
  EXPECT_EQ(e.records[1].number, 9);
  EXPECT_STREQ(e.head.Command, "change");
  EXPECT_EQ(e.info.arguments, "change (gone)");
  EXPECT_EQ(e.info.user, JournalRunner().user);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing of his left: nothing to write.
  std::string bytes = testutil::ReadFile(path);
  EXPECT_EQ(JournalDropRecords(dir, 1, eight, none, scrub, dropped, busy), "");
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(testutil::ReadFile(path), bytes);
}
