#include "formats/journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace {

// Eight tables: the checksum takes eight bytes a step (a pass writes a
// before-image of every record it changes).
const std::array<std::array<uint32_t, 256>, 8> CrcTables = [] {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n)
    for (size_t k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  return t;
}();

uint16_t GetU16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

}  // namespace

uint32_t JournalCrc(const void* bytes, size_t count, uint32_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const auto& t = CrcTables;
  crc = ~crc;
  for (; count >= 8; p += 8, count -= 8) {
    uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    uint32_t hi = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; count > 0; ++p, --count) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {

// The change runs written at out, which has room for JournalChangesMost
// bytes; their length.
size_t WriteChanges(const UserRecord& before, const UserRecord& after, char* out) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&before);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&after);
  size_t used = 0;
  size_t i = 0;
  while (i < UserRecordSize) {
    // Equal stretches are skipped eight bytes at a time.
    if (i + 8 <= UserRecordSize && std::memcmp(a + i, b + i, 8) == 0) {
      i += 8;
      continue;
    }
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    // A run goes on over short equal stretches: a run's head costs four bytes.
    size_t start = i, end = i + 1, same = 0;
    for (size_t j = end; j < UserRecordSize && same < 4; ++j) {
      if (a[j] == b[j]) {
        ++same;
      } else {
        same = 0;
        end = j + 1;
      }
    }
    uint16_t head[2] = {static_cast<uint16_t>(start), static_cast<uint16_t>(end - start)};
    for (uint16_t v : head) {
      out[used++] = char(v & 0xFF);
      out[used++] = char(v >> 8);
    }
    std::memcpy(out + used, b + start, end - start);
    used += end - start;
    i = end;
  }
  return used;
}

// Every run but the last is followed by at least one equal byte, and a run
// of one changed byte costs five: at most 5 * 1331 / 2 bytes and a little.
constexpr size_t JournalChangesMost = 5 * UserRecordSize / 2 + 8;

}  // namespace

std::string JournalChanges(const UserRecord& before, const UserRecord& after) {
  char runs[JournalChangesMost];
  return std::string(runs, WriteChanges(before, after, runs));
}

bool JournalApplyChanges(UserRecord& record, std::string_view changes) {
  uint8_t* p = reinterpret_cast<uint8_t*>(&record);
  size_t at = 0;
  while (at < changes.size()) {
    if (changes.size() - at < 4) return false;
    size_t offset = GetU16(changes, at), length = GetU16(changes, at + 2);
    at += 4;
    if (length == 0 || offset + length > UserRecordSize || changes.size() - at < length) return false;
    for (size_t k = 0; k < length; ++k) p[offset + k] = uint8_t(changes[at + k]);
    at += length;
  }
  return true;
}

void JournalAppendBlock(std::string& out, int32_t number, const UserRecord& before, const UserRecord& after) {
  size_t at = out.size();
  // Room for the longest block; cut back to the runs found.
  out.resize(at + sizeof(JournalBlockHead) + UserRecordSize + JournalChangesMost);
  char* block = out.data() + at;
  size_t changes = WriteChanges(before, after, block + sizeof(JournalBlockHead) + UserRecordSize);
  JournalBlockHead head{};
  head.Number = number;
  head.ChangeSize = static_cast<uint16_t>(changes);  // fits 16 bits: see JournalChangesMost
  std::memcpy(block + sizeof head, &before, UserRecordSize);
  uint32_t crc = JournalCrc(&head, offsetof(JournalBlockHead, Checksum));
  head.Checksum = JournalCrc(block + sizeof head, UserRecordSize + changes, crc);
  std::memcpy(block, &head, sizeof head);
  out.resize(at + sizeof head + UserRecordSize + changes);
}

std::string JournalBlock(int32_t number, const UserRecord& before, const UserRecord& after) {
  std::string out;
  JournalAppendBlock(out, number, before, after);
  return out;
}

JournalHead JournalMakeHead(uint32_t id, int64_t time, uint16_t node, uint32_t undoes, std::string_view command) {
  JournalHead h{};
  std::copy(std::begin(JournalMagic), std::end(JournalMagic), h.Magic);
  h.Version = JournalVersion;
  h.Node = node;
  h.Id = id;
  h.Time = time;
  h.Undoes = undoes;
  size_t n = std::min(command.size(), sizeof h.Command - 1);
  command.copy(h.Command, n);
  h.Checksum = JournalCrc(&h, offsetof(JournalHead, Checksum));
  return h;
}

bool JournalHeadValid(const JournalHead& h) {
  return std::equal(std::begin(JournalMagic), std::end(JournalMagic), h.Magic) && h.Version == JournalVersion &&
         h.Checksum == JournalCrc(&h, offsetof(JournalHead, Checksum)) && h.Command[sizeof h.Command - 1] == 0;
}

bool JournalReadBlock(std::string_view bytes, int32_t& number, UserRecord& before, UserRecord& after,
                      size_t& used) {
  JournalBlockHead head;
  if (bytes.size() < sizeof head + UserRecordSize) return false;
  bytes.copy(reinterpret_cast<char*>(&head), sizeof head);
  used = sizeof head + UserRecordSize + head.ChangeSize;
  if (bytes.size() < used) return false;
  uint32_t crc = JournalCrc(&head, offsetof(JournalBlockHead, Checksum));
  crc = JournalCrc(bytes.data() + sizeof head, UserRecordSize + head.ChangeSize, crc);
  if (crc != head.Checksum || head.Number < 0) return false;
  bytes.substr(sizeof head, UserRecordSize).copy(reinterpret_cast<char*>(&before), UserRecordSize);
  after = before;
  number = head.Number;
  return JournalApplyChanges(after, bytes.substr(sizeof head + UserRecordSize, head.ChangeSize));
}
