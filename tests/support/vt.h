// An independent terminal emulator (libvterm) for the tests: the bytes a
// backend really sent are fed to it, and what it shows is compared with the
// screen model cell by cell.
#pragma once
#include <string>
#include <string_view>

#include "host/term/screen.h"

#include <vterm.h>

namespace vt {

// What a cell shows, in terms both the model and the emulator can state:
// ANSI colour numbers (red 1, green 2, blue 4).
struct Look {
  char32_t ch;
  int fg, bg;
  bool bold, blink;
};
// PC attributes number the colours blue 1, green 2, red 4.
int AnsiColour(int pc);
Look ModelLook(const ScreenCell& c);
// -1 for a colour outside the eight (the host never sends one).
int VtermColour(const VTermColor& c, bool foreground);
std::string Describe(const Look& l);

class Terminal {
 public:
  // defaultFg, defaultBg: the terminal's own colours (ANSI numbers), which a
  // cell shows where no frame named one; a stock xterm has 0 on 7.
  Terminal(int columns, int rows, int defaultFg = 7, int defaultBg = 0);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Feed(std::string_view utf8);
  // CP437 bytes and ANSI sequences, as a raw CP437 caller takes them.
  void FeedCp437(std::string_view bytes);
  void Resize(int columns, int rows);
  int Columns() const { return columns; }
  int Rows() const { return rows; }

  // The characters of a row (from 1) as CP437, '?' where CP437 has none.
  std::string RowText(int row) const;
  bool Has(const std::string& cp437) const;
  // The rows of the terminal as text, for failure messages.
  std::string Dump() const;
  // How it differs from rows top+1 .. top+count of the model (on its rows
  // 1..count) and its cursor; empty when it shows exactly that.
  std::string Differences(const ScreenModel& model, int top, int count) const;

 private:
  VTerm* vt;
  int columns, rows;
  int defaultFg, defaultBg;
};

}  // namespace vt
