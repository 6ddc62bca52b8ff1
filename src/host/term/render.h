// Only what changed goes to the terminal: the cells where the screen model
// and the last frame sent differ (a row's end erased where that and writing
// what stands after it is shorter), with the shortest cursor moves, a colour
// sequence only where the colour changes, and the cursor put where the model
// has it. Pure: grids in, bytes (CP437 and ANSI) out; the backends convert
// the charset and escape telnet at the edge.
#pragma once
#include <string>

#include "host/term/screen.h"

// What a terminal shows, as far as the frames sent to it made it show.
struct TerminalFrame {
  ScreenCell cells[ScreenRows][ScreenColumns];  // from the terminal's top left
  int column = 0, row = 0;                      // the cursor, from 1; 0: not known
  int attr = -1;                                // the colour in force; -1: not known
  bool known = false;                           // false: the next frame repaints everything
  // CP437 goes out as it is (not as UTF-8), so that every character but
  // 0xFF (telnet doubles it) costs one byte: cells of the frame's lines
  // are as cheap to write again as letters.
  bool oneByteCp437 = false;
};

// Appends the bytes that turn a terminal showing `shown` into one showing
// the first `rows` rows of `want`, the cursor at column,row; shown then
// holds want. scrolls: the terminal has exactly `rows` rows, so a line feed
// on the last one scrolls it (a listing then costs a line, not a screen).
void FrameDiff(TerminalFrame& shown, const ScreenCell (*want)[ScreenColumns], int rows, int column, int row,
               bool scrolls, std::string& out);

// The smallest terminal that shows every screen: 80x24, the 25th row only
// where some screen draws on it (see ViewRender).
constexpr int ViewMinRows = 24;

// One terminal fed from the screen model: its size and what it shows.
struct TerminalView {
  int columns = 0, rows = 0;  // 0: not known, taken as 80x25
  TerminalFrame shown;
  bool notice = false;  // the notice that the terminal is too small stands on it
};

// Starts a terminal of unknown contents (the first frame repaints it);
// oneByteCp437: see TerminalFrame.
void ViewStart(TerminalView& view, int columns, int rows, bool oneByteCp437 = false);
// A new size (0: not known): the next frame repaints the screen for it.
void ViewResize(TerminalView& view, int columns, int rows);
// The next frame repaints everything (Ctrl-L).
void ViewRepaint(TerminalView& view);
// The rows of the model the terminal shows: 25, or 24 on a terminal of 24
// rows (0 while it is too small).
int ViewRows(const TerminalView& view);
// Appends the frame that brings the terminal up to the model. A 24-row
// terminal shows rows 1-24, or rows 2-25 while the 25th holds something (a
// listing that scrolled, as such a terminal scrolls it too). A terminal
// smaller than 80x24 gets one notice with the size needed and the size seen.
void ViewRender(TerminalView& view, const ScreenModel& model, std::string& out);
// The notice for a terminal of columns x rows, on what space there is.
std::string TooSmallNotice(int columns, int rows);
