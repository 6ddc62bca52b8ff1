// The journal's file format: checksums, change runs, and a torn tail.
#include <algorithm>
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

// A file cut anywhere in its last block, or with a damaged byte, reads up
// to the last whole block.
TEST_F(HostFixture, JournalEntryCutShortReadsItsWholeBlocks) {
  UserRecord a = Patterned(3), b = Patterned(4), c = Patterned(5);
  JournalWriter w;
  w.systemDir = dir;
  w.command = "global change";
  w.node = 2;
  ASSERT_EQ(JournalAppend(w, JournalBlock(7, a, b) + JournalBlock(9, b, c)), "");
  JournalFinish(w);
  ASSERT_EQ(w.id, 1u);
  std::string path = JournalDir(dir) + "00000001.JNL";
  std::string whole = testutil::ReadFile(path);
  JournalEntry e;
  std::string error;
  ASSERT_TRUE(JournalLoad(dir, 1, e, error)) << error;
  EXPECT_FALSE(e.cutShort);
  EXPECT_STREQ(e.head.Command, "global change");
  EXPECT_EQ(e.head.Node, 2);
  ASSERT_EQ(e.records.size(), 2u);
  EXPECT_EQ(e.records[1].number, 9);
  EXPECT_EQ(std::memcmp(&e.records[1].before, &b, UserRecordSize), 0);
  EXPECT_EQ(std::memcmp(&e.records[1].after, &c, UserRecordSize), 0);
  size_t firstEnd = sizeof(JournalHead) + JournalBlock(7, a, b).size();
  for (size_t cut : {firstEnd + 1, firstEnd + 10, firstEnd + 500, whole.size() - 1}) {
    testutil::WriteFile(path, whole.substr(0, cut));
    ASSERT_TRUE(JournalLoad(dir, 1, e, error)) << error;
    EXPECT_TRUE(e.cutShort) << cut;
    ASSERT_EQ(e.records.size(), 1u) << cut;
    EXPECT_EQ(e.records[0].number, 7);
  }
  std::string damaged = whole;
  damaged[firstEnd + 700] ^= 1;
  testutil::WriteFile(path, damaged);
  ASSERT_TRUE(JournalLoad(dir, 1, e, error));
  EXPECT_TRUE(e.cutShort);
  EXPECT_EQ(e.records.size(), 1u);
  damaged = whole;
  damaged[20] ^= 1;  // in the head: not an entry at all
  testutil::WriteFile(path, damaged);
  EXPECT_FALSE(JournalLoad(dir, 1, e, error));
}

// A pass whose entry outgrows JournalFlushBytes is forced to the disk in
// pieces while it runs (beside the pass); once the entry is finished every
// block stands whole in it.
TEST_F(HostFixture, LargePassEntryIsWholeWhenFinished) {
  const int32_t count = int32_t(JournalFlushBytes / (UserRecordSize + sizeof(JournalBlockHead))) * 2 + 100;
  std::vector<UserRecord> users;
  for (int32_t n = 0; n < count; ++n) users.push_back(testutil::MakeUser(n, "User " + std::to_string(n)));
  for (UserRecord& u : users) u.Level = 100;
  StartWith(users);
  auto pass = [&](uint16_t level) {
    HostBeginEntry("global change");
    for (int32_t first = 0; first < count; first += 256) {
      int32_t n = std::min<int32_t>(256, count - first);
      ASSERT_EQ(HostUpdateUsers(
                    first, n,
                    [](UserRecord& r, void* context) {
                      r.Level = *static_cast<uint16_t*>(context);
                      return true;
                    },
                    &level),
                n);
    }
    HostEndEntry();
  };
  for (uint16_t level : {200, 300}) pass(level);
  ASSERT_EQ(JournalIds(dir), (std::vector<uint32_t>{1, 2}));
  JournalEntry e;
  std::string error;
  ASSERT_TRUE(JournalLoad(dir, 2, e, error)) << error;
  EXPECT_FALSE(e.cutShort);
  ASSERT_EQ(e.records.size(), size_t(count));
  for (int32_t n = 0; n < count; n += 997) {
    EXPECT_EQ(e.records[size_t(n)].number, n);
    EXPECT_EQ(int(e.records[size_t(n)].before.Level), 200);
    EXPECT_EQ(int(e.records[size_t(n)].after.Level), 300);
    UserRecord want = users[size_t(n)];
    want.Level = 200;
    EXPECT_EQ(std::memcmp(&e.records[size_t(n)].before, &want, UserRecordSize), 0) << n;
  }
  EXPECT_EQ(int(Stored(count - 1).Level), 300);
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
