#include "formats/journal.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

const std::array<uint32_t, 256> CrcTable = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}();

void PutU16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}

uint16_t GetU16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

}  // namespace

uint32_t JournalCrc(const void* bytes, size_t count, uint32_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  crc = ~crc;
  for (size_t i = 0; i < count; ++i) crc = CrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string JournalChanges(const UserRecord& before, const UserRecord& after) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&before);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&after);
  std::string out;
  size_t i = 0;
  while (i < UserRecordSize) {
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
    PutU16(out, static_cast<uint16_t>(start));
    PutU16(out, static_cast<uint16_t>(end - start));
    out.append(reinterpret_cast<const char*>(b + start), end - start);
    i = end;
  }
  return out;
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

std::string JournalBlock(int32_t number, const UserRecord& before, const UserRecord& after) {
  std::string changes = JournalChanges(before, after);
  JournalBlockHead head{};
  head.Number = number;
  head.ChangeSize = static_cast<uint16_t>(changes.size());  // at most 5 * 1331 / 2: fits 16 bits
  uint32_t crc = JournalCrc(&head, offsetof(JournalBlockHead, Checksum));
  crc = JournalCrc(&before, UserRecordSize, crc);
  head.Checksum = JournalCrc(changes.data(), changes.size(), crc);
  std::string out(reinterpret_cast<const char*>(&head), sizeof head);
  out.append(reinterpret_cast<const char*>(&before), UserRecordSize);
  out += changes;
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
