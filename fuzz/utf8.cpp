// CP437 and UTF-8 at the edge towards a modern terminal. Properties:
// - every CP437 text survives the way to UTF-8 and back, in any split;
// - typed UTF-8 gives the same CP437 whatever the split, never more bytes
//   than came in, and each byte it gives is the CP437 form of a character;
// - the CP437 table is one to one.
#include "fuzz.h"
#include "host/term/cp437.h"

namespace {

std::string ToCp437(std::string_view utf8, fuzz::Chunks chunks) {
  Utf8Input state;
  std::string out;
  fuzz::InChunks(utf8, chunks, [&](std::string_view piece) { Utf8ToCp437(state, piece, out); });
  return out;
}

void CheckTable() {
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(uint8_t(b));
    FUZZ_CHECK(Cp437FromUnicode(u) == b, "byte %02x maps to U+%04X and back to %d", b, unsigned(u),
               Cp437FromUnicode(u));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool tableChecked = (CheckTable(), true);
  (void)tableChecked;
  if (size < 1) return 0;
  uint8_t seed = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string utf8;
  Cp437ToUtf8(bytes.data(), bytes.size(), utf8);
  FUZZ_CHECK(ToCp437(utf8, {seed, 5}) == bytes, "CP437 to UTF-8 and back changed the text");
  FUZZ_CHECK(ToCp437(utf8, {seed, 1}) == bytes, "CP437 to UTF-8 and back, byte by byte, changed the text");

  Utf8Input state;
  std::string whole;
  Utf8ToCp437(state, bytes, whole);
  FUZZ_CHECK(ToCp437(bytes, {seed, 1}) == whole, "typed UTF-8 depends on the split");
  FUZZ_CHECK(ToCp437(bytes, {seed, 6}) == whole, "typed UTF-8 depends on the split");
  FUZZ_CHECK(whole.size() <= bytes.size(), "%zu bytes from %zu", whole.size(), bytes.size());
  // Each CP437 byte given, shown as UTF-8 again, stands in the typed text.
  std::string_view rest = bytes;
  for (char c : whole) {
    std::string shown;
    Cp437ToUtf8(&c, 1, shown);
    size_t at = rest.find(shown);
    FUZZ_CHECK(at != std::string_view::npos, "byte %02x is not one of the typed characters", uint8_t(c));
    rest.remove_prefix(at + shown.size());
  }
  return 0;
}
