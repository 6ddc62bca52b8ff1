/*
 * Turns changed user records into the bytes of journal entries and reads such bytes back, without
 * touching a file itself. On the way out, two states of a record become runs, a record head goes
 * before them, and the chunk head is then made from the gathered records. On the way in, checksums
 * and lengths are tested before the bytes are used. Every head is checksummed over the bytes
 * before its Checksum field, so that field has to be filled last.
 */
#include "formats/journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Eight tables: the checksum takes eight bytes a step (a pass writes a
// before-image of every record it changes).
const std::array<std::array<uint32_t, 256>, 8> CrcTables = [] {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // The polynomial is held with its bits reversed, so the register shifts right and its lowest
    // bit decides whether the polynomial is added.
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  // Table k gives the effect of a byte that is followed by k zero bytes. That lets the lookups for
  // eight neighbouring bytes be joined by exclusive or.
  for (uint32_t n = 0; n < 256; ++n)
    for (size_t k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  return t;
}();

uint16_t GetU16(std::string_view s, size_t at) {
  // The casts to uint8_t keep bytes from 0x80 up from being sign-extended where char is signed.
  // The caller makes sure that two bytes are there.
  return static_cast<uint16_t>(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

}  // namespace

namespace {

// The checksum's register (not inverted) over bytes, eight a step.
uint32_t CrcByTables(uint32_t crc, const uint8_t* p, size_t count) {
  const auto& t = CrcTables;
  for (; count >= 8; p += 8, count -= 8) {
    // The register goes into the first four bytes only. Both words are put together by shifts, so
    // the result does not depend on the machine's byte order. The first byte has seven more after
    // it and uses table 7, the last one table 0.
    uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    uint32_t hi = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  // The last zero to seven bytes, one at a time.
  for (; count > 0; ++p, --count) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Tells JournalCrc that CrcByClmul and HaveClmul exist in this build.
#define TORVEX_CRC_CLMUL 1
// Carry-less multiplication folds 64 bytes a step (the method of Intel's
// "Fast CRC Computation Using PCLMULQDQ"; the constants are the powers of
// x modulo the polynomial it needs, bit-reflected). count is at least 64
// and a multiple of 16.
#define TORVEX_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

TORVEX_CLMUL_TARGET inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the two constants of k, added to the next 16 bytes.
TORVEX_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  // Selector 0x00 multiplies the two low halves and 0x11 the two high halves; exclusive or is
  // addition without carries.
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Call it only when HaveClmul is true: the target attribute lets these functions use instructions
// that the rest of the program does not require of the processor.
TORVEX_CLMUL_TARGET uint32_t CrcByClmul(uint32_t crc, const uint8_t* p, size_t count) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);  // u and P'
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  // The register is mixed into the first four bytes, as in CrcByTables, so a checksum can be
  // continued here as well.
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  count -= 64;
  // Four lanes move forward 64 bytes at a time, each independent of the others. With a count of
  // 112, 64 bytes are loaded above, this loop does not run, and the 16-byte loop below takes the
  // other 48 in three steps.
  for (; count >= 64; p += 64, count -= 64) {
    x1 = Fold(x1, k1k2, Load(p));
    x2 = Fold(x2, k1k2, Load(p + 16));
    x3 = Fold(x3, k1k2, Load(p + 32));
    x4 = Fold(x4, k1k2, Load(p + 48));
  }
  // The lanes lie 16 bytes apart, so they are joined in order with the constants for a 16-byte
  // step, which the loop below uses as well.
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  for (; count >= 16; p += 16, count -= 16) x1 = Fold(x1, k3k4, Load(p));
  // 128 bits to 64, then to 32, then Barrett's reduction.
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), _mm_srli_si128(x1, 8));
  __m128i x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), x2b);
  // The low 32 bits times u, the high half of poly, give the quotient; its low 32 bits times P',
  // the low half, give what has to be taken away. The remainder is then in the second 32-bit lane,
  // hence the extract of lane 1.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  return uint32_t(_mm_extract_epi32(_mm_xor_si128(t, x1), 1));
}

// Asked once and kept. Both features are needed, as the final extract is an SSE4.1 instruction.
const bool HaveClmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif

}  // namespace

// The register is inverted on the way in and on the way out, so a former result passed as crc goes
// on where it stopped: the checksum of two pieces equals that of the pieces joined. A count of 0
// returns crc unchanged.
uint32_t JournalCrc(const void* bytes, size_t count, uint32_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  crc = ~crc;
#if defined(TORVEX_CRC_CLMUL)
  // A pass checksums a before-image of every record it changes.
  if (HaveClmul && count >= 64) {
    // Rounded down to a multiple of 16, as CrcByClmul needs: of 100 bytes it takes 96 and the
    // tables the last 4.
    size_t whole = count & ~size_t(15);
    crc = CrcByClmul(crc, p, whole);
    p += whole;
    count -= whole;
  }
#endif
  return ~CrcByTables(crc, p, count);
}

namespace {

bool Same32(const uint8_t* a, const uint8_t* b) {
  uint64_t x[4], y[4];
  // Copied rather than cast, since the addresses need not be aligned for 64-bit reads.
  std::memcpy(x, a, sizeof x);
  std::memcpy(y, b, sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
}

// The first place from `from` on where two records differ (UserRecordSize
// when none): a pass compares every record it stores, 16 bytes a step.
size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t from) {
  size_t i = from;
#if defined(__SSE2__)
  for (; i + 16 <= UserRecordSize; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // One bit for each equal byte, the first byte lowest. If five bytes match and the sixth
    // differs, bit 5 is the lowest clear one, and counting the trailing zeros of the inverse gives
    // 5.
    unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    if (same != 0xFFFF) return i + size_t(__builtin_ctz(~same));
  }
#else
  for (; i + 8 <= UserRecordSize && std::memcmp(a + i, b + i, 8) == 0; i += 8) {
  }
#endif
  // Covers the tail that is too short for a whole step; without SSE2 it also finds the byte within
  // the eight that differed.
  for (; i < UserRecordSize; ++i)
    if (a[i] != b[i]) return i;
  return UserRecordSize;
}

// The change runs written at out, which has room for JournalChangesMost
// bytes; their length.
size_t WriteChanges(const UserRecord& before, const UserRecord& after, char* out) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&before);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&after);
  size_t used = 0;
  size_t i = 0;
  while (i < UserRecordSize) {
    // Equal stretches are skipped 32 bytes, then eight bytes at a time.
    if (i + 32 <= UserRecordSize && Same32(a + i, b + i)) {
      i += 32;
      continue;
    }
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
    // Ends after four equal bytes in a row, while end stays just past the last changed byte.
    // Changes at 10 and 14 make one run of length 5; changes at 10 and 15 have four equal bytes
    // between them and make two runs.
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
    // Only the new bytes are written, because a format 1 block holds the whole old record before
    // its runs.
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
  // WriteChanges does not check for room, so JournalChangesMost has to grow with any change that
  // makes runs shorter or their heads longer.
  char runs[JournalChangesMost];
  return std::string(runs, WriteChanges(before, after, runs));
}

// Runs are written as they are read, so after false the record may hold the earlier ones. Empty
// changes leave it as it is and return true.
bool JournalApplyChanges(UserRecord& record, std::string_view changes) {
  uint8_t* p = reinterpret_cast<uint8_t*>(&record);
  size_t at = 0;
  while (at < changes.size()) {
    if (changes.size() - at < 4) return false;
    size_t offset = GetU16(changes, at), length = GetU16(changes, at + 2);
    at += 4;
    // The sum is taken in size_t, where two 16-bit values cannot wrap. WriteChanges makes no run
    // of length 0, so one is refused as malformed.
    if (length == 0 || offset + length > UserRecordSize || changes.size() - at < length) return false;
    for (size_t k = 0; k < length; ++k) p[offset + k] = uint8_t(changes[at + k]);
    at += length;
  }
  return true;
}

namespace {

// Runs written at out (room for JournalRunsMost bytes); their length. A run
// goes on over an equal stretch of up to two bytes: its old and new copies
// cost no more than the next run's head.
size_t WriteRuns(const UserRecord& before, const UserRecord& after, char* out) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&before);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&after);
  size_t used = 0;
  for (size_t i = FirstDifference(a, b, 0); i < UserRecordSize; i = FirstDifference(a, b, i)) {
    size_t start = i, end = i + 1;
    // The limit moves along with end. Changes at 10 and 13 make one run of four bytes, 4 + 2 * 4 =
    // 12 bytes, the same as two runs of one byte; changes at 10 and 14 stay apart.
    for (size_t j = end; j < UserRecordSize && j < end + 3; ++j)
      if (a[j] != b[j]) end = j + 1;
    uint16_t head[2] = {static_cast<uint16_t>(start), static_cast<uint16_t>(end - start)};
    for (uint16_t v : head) {
      out[used++] = char(v & 0xFF);
      out[used++] = char(v >> 8);
    }
    std::memcpy(out + used, a + start, end - start);
    used += end - start;
    std::memcpy(out + used, b + start, end - start);
    used += end - start;
    i = end;
  }
  return used;
}

// A run costs at most its two copies and four bytes of head for every three
// bytes of record beyond it.
constexpr size_t JournalRunsMost = 2 * UserRecordSize + 4 * (UserRecordSize / 3 + 1);
// A record head holds its size in 16 bits; a longer list of runs would be cut by the cast in
// AppendRecordHead.
static_assert(JournalRunsMost <= UINT16_MAX);

void AppendRecordHead(std::string& out, int32_t number, JournalKind kind, size_t size) {
  JournalRecordHead h{number, uint8_t(kind), static_cast<uint16_t>(size)};
  out.append(reinterpret_cast<const char*>(&h), sizeof h);
}

}  // namespace

std::string JournalRuns(const UserRecord& before, const UserRecord& after) {
  char runs[JournalRunsMost];
  return std::string(runs, WriteRuns(before, after, runs));
}

// JournalForEachRun does not test offsets or lengths against the record or the data, so runs read
// from a file have to pass here first. Empty runs pass; JournalForEachRecord refuses them for a
// changed record by itself.
bool JournalRunsValid(std::string_view runs) {
  size_t at = 0;
  while (at < runs.size()) {
    if (runs.size() - at < 4) return false;
    size_t offset = GetU16(runs, at), length = GetU16(runs, at + 2);
    at += 4;
    // The old and the new bytes both have to be there: a length of 3 needs 6 bytes, and with 5
    // left 5 / 2 = 2 is too few.
    if (length == 0 || offset + length > UserRecordSize || (runs.size() - at) / 2 < length) return false;
    at += 2 * length;
  }
  return true;
}

void JournalAppendBlock(std::string& out, int32_t number, const UserRecord& before, const UserRecord& after) {
  char runs[JournalRunsMost];
  size_t size = WriteRuns(before, after, runs);
  // Nothing is written for equal records, since a changed record of size 0 would be refused on
  // reading.
  if (size == 0) return;
  AppendRecordHead(out, number, JournalKind::Changed, size);
  out.append(runs, size);
}

// The kind has to be Added or Removed: for Changed, the reader would take the record's bytes for
// runs.
void JournalAppendWhole(std::string& out, JournalKind kind, int32_t number, const UserRecord& record) {
  AppendRecordHead(out, number, kind, UserRecordSize);
  out.append(reinterpret_cast<const char*>(&record), UserRecordSize);
}

std::string JournalBlock(int32_t number, const UserRecord& before, const UserRecord& after) {
  std::string out;
  JournalAppendBlock(out, number, before, after);
  return out;
}

JournalChunkHead JournalMakeChunkHead(std::string_view records) {
  JournalChunkHead h{};
  std::copy(std::begin(JournalChunkMagic), std::end(JournalChunkMagic), h.Magic);
  h.Size = static_cast<uint32_t>(records.size());
  // Start values that the first record replaces, whatever its number. With no records, both First
  // and Last end up as -1.
  h.First = INT32_MAX;
  h.Last = -1;
  JournalForEachRecord(records, [&](const JournalRecordView& r) {
    ++h.Count;
    h.First = std::min(h.First, r.number);
    h.Last = std::max(h.Last, r.number);
  });
  if (h.Count == 0) h.First = -1;
  // Has to come before the head's own checksum, which covers this field too.
  h.RecordsChecksum = JournalCrc(records.data(), records.size());
  h.Checksum = JournalCrc(&h, offsetof(JournalChunkHead, Checksum));
  return h;
}

// Speaks for the head alone. The records are tested separately against RecordsChecksum, so Size
// can still lead past a damaged body.
bool JournalChunkHeadValid(const JournalChunkHead& h) {
  return std::equal(std::begin(JournalChunkMagic), std::end(JournalChunkMagic), h.Magic) &&
         h.Checksum == JournalCrc(&h, offsetof(JournalChunkHead, Checksum));
}

JournalHead JournalMakeHead(uint32_t id, int64_t time, uint16_t node, uint32_t undoes, std::string_view command) {
  JournalHead h{};
  std::copy(std::begin(JournalMagic), std::end(JournalMagic), h.Magic);
  h.Version = JournalVersion;
  h.Node = node;
  h.Id = id;
  h.Time = time;
  h.Undoes = undoes;
  // Leaves at least one of the zero bytes set above as the terminator: a command of 40 characters
  // is cut to 31.
  size_t n = std::min(command.size(), sizeof h.Command - 1);
  command.copy(h.Command, n);
  h.Checksum = JournalCrc(&h, offsetof(JournalHead, Checksum));
  return h;
}

bool JournalHeadValid(const JournalHead& h) {
  // The last byte of Command has to be zero, so that the field can be read as a zero-terminated
  // string.
  return std::equal(std::begin(JournalMagic), std::end(JournalMagic), h.Magic) &&
         (h.Version == JournalVersion || h.Version == JournalVersionTwo || h.Version == JournalVersionOne) &&
         h.Checksum == JournalCrc(&h, offsetof(JournalHead, Checksum)) && h.Command[sizeof h.Command - 1] == 0;
}

bool JournalReadBlockOne(std::string_view bytes, int32_t& number, UserRecord& before, UserRecord& after,
                         size_t& used) {
  JournalBlockHeadOne head;
  // One more than there is, so that a block too short for its head and old record shows as cut
  // short. Once the head can be read, used becomes the length it states.
  used = bytes.size() + 1;
  if (bytes.size() < sizeof head + UserRecordSize) return false;
  bytes.copy(reinterpret_cast<char*>(&head), sizeof head);
  used = sizeof head + UserRecordSize + head.ChangeSize;
  if (bytes.size() < used) return false;
  // The checksum goes over the head up to its Checksum field and then continues behind it, leaving
  // out the field itself.
  uint32_t crc = JournalCrc(&head, offsetof(JournalBlockHeadOne, Checksum));
  crc = JournalCrc(bytes.data() + sizeof head, UserRecordSize + head.ChangeSize, crc);
  // Up to here number, before and after are untouched. If the runs then turn out not to fit the
  // record, false comes back with all three already written.
  if (crc != head.Checksum || head.Number < 0) return false;
  bytes.substr(sizeof head, UserRecordSize).copy(reinterpret_cast<char*>(&before), UserRecordSize);
  after = before;
  number = head.Number;
  return JournalApplyChanges(after, bytes.substr(sizeof head + UserRecordSize, head.ChangeSize));
}

namespace {

void AppendItem(std::string& out, JournalItem tag, std::string_view bytes) {
  // The cut also keeps the length within the 16 bits written for it.
  bytes = bytes.substr(0, JournalItemMost);
  out += char(tag);
  out += char(bytes.size() & 0xFF);
  out += char(bytes.size() >> 8);
  out.append(bytes);
}

void AppendNumber(std::string& out, JournalItem tag, uint32_t v) {
  char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  AppendItem(out, tag, std::string_view(b, 4));
}

// Needs four bytes; JournalReadInfo checks the length before it calls this.
uint32_t NumberOf(std::string_view b) {
  return uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 |
         uint32_t(uint8_t(b[3])) << 24;
}

}  // namespace

// Items that are empty or negative are left out, and the reader then keeps the defaults of
// JournalInfo, so a caller of -1 comes back as -1. The items are built first because the head
// holds their size and checksum.
std::string JournalMakeInfo(const JournalInfo& info) {
  std::string items;
  AppendNumber(items, JournalItem::Uid, info.uid);
  if (!info.user.empty()) AppendItem(items, JournalItem::User, info.user);
  if (info.caller >= 0) AppendNumber(items, JournalItem::Caller, uint32_t(info.caller));
  if (!info.reason.empty()) AppendItem(items, JournalItem::Reason, info.reason);
  if (!info.arguments.empty()) AppendItem(items, JournalItem::Arguments, info.arguments);
  if (info.forgotten >= 0) AppendNumber(items, JournalItem::Forgotten, uint32_t(info.forgotten));
  JournalInfoHead h{};
  std::copy(std::begin(JournalInfoMagic), std::end(JournalInfoMagic), h.Magic);
  h.Size = static_cast<uint32_t>(items.size());
  h.ItemsChecksum = JournalCrc(items.data(), items.size());
  h.Checksum = JournalCrc(&h, offsetof(JournalInfoHead, Checksum));
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + items;
}

// Does not ask whether the items are there, so a caller can read the head alone and learn from
// size how much more to fetch. size is set only on success.
bool JournalInfoHeadAt(std::string_view bytes, uint32_t& size) {
  JournalInfoHead h;
  if (bytes.size() < sizeof h) return false;
  bytes.copy(reinterpret_cast<char*>(&h), sizeof h);
  if (!std::equal(std::begin(JournalInfoMagic), std::end(JournalInfoMagic), h.Magic) ||
      h.Checksum != JournalCrc(&h, offsetof(JournalInfoHead, Checksum)))
    return false;
  size = h.Size;
  return true;
}

bool JournalReadInfo(std::string_view block, JournalInfo& info) {
  JournalInfoHead h;
  uint32_t size = 0;
  if (!JournalInfoHeadAt(block, size) || block.size() < sizeof h + size) return false;
  block.copy(reinterpret_cast<char*>(&h), sizeof h);
  std::string_view items = block.substr(sizeof h, size);
  // Tested before info is cleared, so a damaged block leaves the caller's info as it was.
  if (JournalCrc(items.data(), items.size()) != h.ItemsChecksum) return false;
  info = JournalInfo{};
  for (size_t at = 0; at < items.size();) {
    // Each item starts with three bytes: its tag and a 16-bit length, low byte first.
    if (items.size() - at < 3) return false;
    auto tag = JournalItem(uint8_t(items[at]));
    size_t length = uint8_t(items[at + 1]) | size_t(uint8_t(items[at + 2])) << 8;
    at += 3;
    if (items.size() - at < length) return false;
    std::string_view v = items.substr(at, length);
    at += length;
    bool number = tag == JournalItem::Uid || tag == JournalItem::Caller || tag == JournalItem::Forgotten;
    // NumberOf reads four bytes without looking at the length, so any other length is refused
    // here.
    if (number && length != 4) return false;
    switch (tag) {
      case JournalItem::Uid: info.uid = NumberOf(v); break;
      case JournalItem::User: info.user = std::string(v); break;
      case JournalItem::Caller: info.caller = int32_t(NumberOf(v)); break;
      case JournalItem::Reason: info.reason = std::string(v); break;
      case JournalItem::Arguments: info.arguments = std::string(v); break;
      case JournalItem::Forgotten: info.forgotten = int32_t(NumberOf(v)); break;
      default: break;  // an item of a later version
    }
  }
  // Set last: when an item is malformed, info may be partly filled but known stays false.
  info.known = true;
  return true;
}
