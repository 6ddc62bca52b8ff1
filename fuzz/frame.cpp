// The frame between any two screens, read back on the screen model, shows
// the second one. Input: a byte of settings (bit 0: CP437 goes out as it
// is; bit 1: the terminal scrolls), a byte that says where the streams
// split, then the two screens' streams. Properties:
// - every cell looks as the second screen has it (a space shows only its
//   background and blink), and the cursor stands where it has it;
// - the frames use only sequences an ANSI-BBS terminal knows: cursor
//   moves, erases, and SGR 0, 1, 5, 30-37 and 40-47.
#include <string>

#include "fuzz.h"
#include "host/term/render.h"
#include "host/term/screen.h"

namespace {

bool Looks(const ScreenCell& a, const ScreenCell& b) {
  return a.ch == b.ch && (a.attr == b.attr || (a.ch == ' ' && ((a.attr ^ b.attr) & 0xF0) == 0));
}

void CheckSequences(const std::string& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') continue;
    FUZZ_CHECK(i + 1 < out.size() && out[i + 1] == '[', "ESC without [ at byte %zu", i);
    size_t end = i + 2;
    while (end < out.size() && (isdigit(static_cast<unsigned char>(out[end])) || out[end] == ';')) ++end;
    FUZZ_CHECK(end < out.size(), "a sequence cut off at byte %zu", i);
    char final = out[end];
    std::string params = out.substr(i + 2, end - i - 2);
    FUZZ_CHECK(std::string("HABCDJKm").find(final) != std::string::npos, "final %c at byte %zu", final, i);
    if (final == 'm') {
      size_t at = 0;
      while (at <= params.size()) {
        size_t semi = params.find(';', at);
        if (semi == std::string::npos) semi = params.size();
        int code = at == semi ? 0 : std::stoi(params.substr(at, semi - at));
        FUZZ_CHECK(code == 0 || code == 1 || code == 5 || (code >= 30 && code <= 37) || (code >= 40 && code <= 47),
                   "SGR %d at byte %zu", code, i);
        at = semi + 1;
      }
    }
    i = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  bool oneByte = data[0] & 1, scrolls = data[0] & 2;
  std::string_view streams(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t split = streams.size() * data[1] / 255;

  TerminalFrame shown;
  shown.oneByteCp437 = oneByte;
  std::string out;
  ScreenReset();
  ScreenFeed(streams.data(), split);
  FrameDiff(shown, Screen.cells, ScreenRows, Screen.column, Screen.row, scrolls, out);
  ScreenFeed(streams.data() + split, streams.size() - split);
  ScreenModel want = Screen;
  FrameDiff(shown, want.cells, ScreenRows, want.column, want.row, scrolls, out);
  CheckSequences(out);

  ScreenReset();
  ScreenFeed(out.data(), out.size());
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < ScreenColumns; ++c)
      FUZZ_CHECK(Looks(Screen.cells[r][c], want.cells[r][c]), "cell %d,%d: %02x/%02x read back, %02x/%02x wanted",
                 c + 1, r + 1, Screen.cells[r][c].ch, Screen.cells[r][c].attr, want.cells[r][c].ch,
                 want.cells[r][c].attr);
  FUZZ_CHECK(Screen.column == want.column && Screen.row == want.row, "cursor at %d,%d, wanted at %d,%d",
             Screen.column, Screen.row, want.column, want.row);
  return 0;
}
