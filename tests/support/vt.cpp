/*
 * Holds what libvterm shows after it was fed terminal bytes against the host's screen model. Feed
 * and FeedCp437 drive the emulator, while RowText, Has, Dump and Differences read its cells back.
 * For the comparison both sides become a Look, the model's through ModelLook and the emulator's
 * inside Differences, so that both speak Unicode and ANSI colour numbers. libvterm counts rows and
 * columns from 0 but the model and the row arguments here count from 1, hence the steps of one
 * between them.
 */
#include "vt.h"

#include <vterm.h>

#include <sstream>

#include "host/term/cp437.h"

namespace vt {

// PC attributes number the colours blue 1, green 2, red 4.
int AnsiColour(int pc) { return (pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2; }

// The attribute holds the foreground in bits 0 to 2, bold in bit 3, the background in bits 4 to 6
// and blink in bit 7. For example, 0x1E is bold with PC colours 6 on 1, which become ANSI 3 on 4.
Look ModelLook(const ScreenCell& c) {
  return {c.ch == 0 ? U' ' : Cp437ToUnicode(c.ch), AnsiColour(c.attr & 7), AnsiColour(c.attr >> 4 & 7),
          (c.attr & 0x08) != 0, (c.attr & 0x80) != 0};
}

// -1 for a colour outside the eight (the host never sends one).
int VtermColour(const VTermColor& c, bool foreground) {
  // Asked first, since Terminal sets its defaults as RGB, which would otherwise end as -1.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return foreground ? 7 : 0;
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 8) return c.indexed.idx;
  return -1;
}

std::string Describe(const Look& l) {
  std::ostringstream s;
  // The stream goes back to decimal after the code point, or a colour of -1 would print as
  // FFFFFFFF.
  if (l.ch >= 0x20 && l.ch < 0x7F) s << '\'' << static_cast<char>(l.ch) << '\'';
  else s << "U+" << std::hex << std::uppercase << static_cast<uint32_t>(l.ch) << std::dec;
  s << " fg " << l.fg << " bg " << l.bg << (l.bold ? " bold" : "") << (l.blink ? " blink" : "");
  return s.str();
}


// libvterm takes rows before columns, the reverse of this class; Resize swaps them as well.
Terminal::Terminal(int c, int r, int fg, int bg)
    : vt(vterm_new(r, c)), columns(c), rows(r), defaultFg(fg), defaultBg(bg) {
  vterm_set_utf8(vt, 1);
  // The default colours as RGB of their own, told apart from the palette by
  // libvterm's default flags.
  VTermColor dfg, dbg;
  // The shade does not matter to Differences, which knows a default by its flag.
  auto grey = [](int ansi) { return uint8_t(ansi == 7 ? 0xE5 : ansi == 0 ? 0x00 : 0x80); };
  vterm_color_rgb(&dfg, grey(fg), grey(fg), grey(fg));
  vterm_color_rgb(&dbg, grey(bg), grey(bg), grey(bg));
  vterm_state_set_default_colors(vterm_obtain_state(vt), &dfg, &dbg);
  // The reset comes last, so that the blank screen takes the defaults just set.
  vterm_screen_reset(vterm_obtain_screen(vt), 1);
}

Terminal::~Terminal() { vterm_free(vt); }

void Terminal::Feed(std::string_view utf8) { vterm_input_write(vt, utf8.data(), utf8.size()); }

void Terminal::FeedCp437(std::string_view bytes) {
  std::string utf8;
  // Each CP437 byte is a character of its own, so input may be cut anywhere between calls;
  // libvterm keeps a half-received escape sequence until the rest comes.
  Cp437ToUtf8(bytes.data(), bytes.size(), utf8);
  Feed(utf8);
}

void Terminal::Resize(int c, int r) {
  columns = c;
  rows = r;
  vterm_set_size(vt, r, c);
}

std::string Terminal::RowText(int row) const {
  std::string out;
  VTermScreen* screen = vterm_obtain_screen(vt);
  for (int c = 0; c < columns; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, c}, &cell);
    // A cell without a character holds 0 and reads as a space, so the text has one byte for each
    // column.
    char32_t ch = cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
    int b = Cp437FromUnicode(ch);
    out.push_back(static_cast<char>(b < 0 ? '?' : b));
  }
  return out;
}

// Rows are searched one at a time: text that wraps onto the next row is not found.
bool Terminal::Has(const std::string& text) const {
  for (int r = 1; r <= rows; ++r)
    if (RowText(r).find(text) != std::string::npos) return true;
  return false;
}

std::string Terminal::Dump() const {
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    std::string line = RowText(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += (r < 10 ? " " : "") + std::to_string(r) + "|" + line + "\n";
  }
  return out;
}

std::string Terminal::Differences(const ScreenModel& model, int top, int count) const {
  std::ostringstream out;
  VTermScreen* screen = vterm_obtain_screen(vt);
  int mismatches = 0;
  for (int row = 1; row <= count; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
      bool erased = cell.chars[0] == 0;
      // A default colour counts as the one this terminal was built with, so a frame that leaves
      // colours unnamed matches only where the model has those same colours.
      int fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? defaultFg : VtermColour(cell.fg, true);
      int bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? defaultBg : VtermColour(cell.bg, false);
      Look found{erased ? U' ' : static_cast<char32_t>(cell.chars[0]), fg, bg, cell.attrs.bold != 0,
                 cell.attrs.blink != 0};
      // With top 2, the terminal's row 1 is held against cells[2], the model's third row.
      Look expected = ModelLook(model.cells[top + row - 1][column - 1]);
      // An erased cell keeps only the colours in libvterm, as on any terminal
      // where bold and blink belong to characters.
      if (erased) found.bold = expected.bold, found.blink = expected.blink;
      // A space shows only its background and blink (a bright background on
      // some terminals): its foreground and brightness are not seen.
      if (found.ch == U' ' && expected.ch == U' ') found.fg = expected.fg, found.bold = expected.bold;
      // The first code point alone is not enough: a combining mark after it or a double-width
      // character also counts as a difference.
      bool same = found.ch == expected.ch && found.fg == expected.fg && found.bg == expected.bg &&
                  found.bold == expected.bold && found.blink == expected.blink && cell.width == 1 &&
                  (erased || cell.chars[1] == 0);
      // The count goes on past ten for the total below, but only the first ten are described.
      if (!same && ++mismatches <= 10)
        out << "column " << column << ", row " << row << ": the model has " << Describe(expected) << ", libvterm "
            << Describe(found) << (cell.width != 1 ? " (not one column wide)" : "") << "\n";
    }
  }
  if (mismatches) out << mismatches << " cells differ\n";
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  int row = model.row - top;
  // A model cursor outside the rows shown is expected on the nearest edge. With top 1 and count
  // 23, model row 5 is expected on row 4, row 1 gives 0 and is held at 1, and row 25 gives 24 and
  // is held at 23.
  row = row < 1 ? 1 : row > count ? count : row;
  if (cursor.col + 1 != model.column || cursor.row + 1 != row)
    out << "cursor at column " << cursor.col + 1 << ", row " << cursor.row + 1 << "; the model's at "
        << model.column << ", " << row << "\n";
  return out.str();
}

}  // namespace vt
