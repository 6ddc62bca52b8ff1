// The local terminal's key decoder. The first byte picks UTF-8 or not, the
// pause between pieces and whether the rest is raw bytes or a sequence of
// known key forms. Properties:
// - the keys do not depend on how the bytes were split into reads (all at
//   once, one by one, in chunks), as long as the pauses stay under the
//   escape timeout: no key comes out of the middle of a sequence;
// - every key is a character or a scan code of a key the host knows;
// - a stream made of known key forms gives exactly their keys.
#include <cstring>
#include <vector>

#include "fuzz.h"
#include "host/term/keydecode.h"

namespace {

using Keys = std::vector<uint16_t>;

bool KnownKey(uint16_t k) {
  if (k > 0 && k < 0x100) return true;
  for (uint16_t s :
       {ScanUp, ScanDown, ScanLeft, ScanRight, ScanHome, ScanEnd, ScanDelete, ScanInsert, ScanPageUp, ScanPageDown})
    if (k == s) return true;
  for (int n = 1; n <= 12; ++n)
    if (k == ScanF(n)) return true;
  return false;
}

// Feeds the pieces with the pause before each, then lets the pending bytes settle.
template <typename Pieces>
Keys Decode(bool utf8, uint32_t pause, Pieces pieces) {
  KeyDecoder d;
  d.utf8 = utf8;
  Keys keys;
  pieces([&](std::string_view piece) { KeyDecode(d, pause, piece, keys); });
  KeyDecode(d, EscapeTimeoutMs, "", keys);
  FUZZ_CHECK(d.pending.empty() && KeyDecodeWait(d) == -1, "bytes still pending after the timeout");
  return keys;
}

std::string Show(const Keys& keys) {
  std::string s;
  for (uint16_t k : keys) s += std::to_string(k) + " ";
  return s;
}

// Key forms with the keys they must give; the empty ones give none.
struct Form {
  const char* bytes;
  uint16_t key;
  bool utf8Only;
};
// clang-format off
const Form Forms[] = {
    {"a", 'a', false},           {"Z", 'Z', false},            {"5", '5', false},
    {" ", ' ', false},           {"\r", 13, false},            {"\n", 13, false},
    {"\x7f", 8, false},          {"\x08", 8, false},           {"\x06", 6, false},
    {"\x1b[A", ScanUp, false},   {"\x1b[B", ScanDown, false},  {"\x1b[C", ScanRight, false},
    {"\x1b[D", ScanLeft, false}, {"\x1bOA", ScanUp, false},    {"\x1bOF", ScanEnd, false},
    {"\x1b[H", ScanHome, false}, {"\x1b[K", ScanEnd, false},   {"\x1b[1~", ScanHome, false},
    {"\x1b[3~", ScanDelete, false}, {"\x1b[4~", ScanEnd, false}, {"\x1b[1;5C", ScanRight, false},
    {"\x1b[2~", ScanInsert, false}, {"\x1b[6~", ScanPageDown, false}, {"\x1b[24~", ScanF(12), false},
    {"\x1b[[A", ScanF(1), false}, {"\x1bOP", ScanF(1), false}, {"\x1b[?1;2c", 0, false},
    {"\x1b[200~", 0, false},     {"\x1bx", 0, false},          {"\x1b[99~", 0, false},
    {"\xc3\xa9", 0x82, true},    {"\xe2\x94\x80", 0xC4, true}, {"\xe2\x82\xac", 0, true},
    {"\xc2\xa0", 0xFF, true},
};
// clang-format on
constexpr size_t FormCount = sizeof Forms / sizeof Forms[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t flags = data[0];
  bool utf8 = flags & 1;
  bool forms = flags & 2;
  uint32_t pause = (flags >> 2) % EscapeTimeoutMs;  // under the timeout: no piece settles early
  std::string bytes;
  Keys expected;
  if (forms) {
    for (size_t i = 1; i < size; ++i) {
      const Form& f = Forms[data[i] % FormCount];
      if (f.utf8Only && !utf8) continue;
      bytes += f.bytes;
      if (f.key) expected.push_back(f.key);
    }
  } else {
    bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }

  Keys whole = Decode(utf8, pause, [&](auto feed) { feed(bytes); });
  Keys single = Decode(utf8, pause, [&](auto feed) {
    for (size_t i = 0; i < bytes.size(); ++i) feed(std::string_view(bytes).substr(i, 1));
  });
  Keys chunked = Decode(utf8, pause, [&](auto feed) { fuzz::InChunks(bytes, {flags, 7}, feed); });
  FUZZ_CHECK(whole == single, "whole: %s\n  one by one: %s", Show(whole).c_str(), Show(single).c_str());
  FUZZ_CHECK(whole == chunked, "whole: %s\n  in chunks: %s", Show(whole).c_str(), Show(chunked).c_str());
  for (uint16_t k : whole) FUZZ_CHECK(KnownKey(k), "key %u", unsigned(k));
  if (forms) FUZZ_CHECK(whole == expected, "got: %s\n  expected: %s", Show(whole).c_str(), Show(expected).c_str());
  return 0;
}
