/*
 * Turns a byte stream of CP437 text and ANSI sequences into a grid of cells, each a character and
 * its colour, with a cursor counted from 1. ScreenFeed runs a small state machine: printable runs
 * go straight to the cells, control bytes move the cursor, and a CSI sequence is collected until
 * its final byte, then carried out. All state, half-read sequences included, lives in the one
 * global Screen, so a sequence may be split between calls. The read functions at the end give the
 * cells back as text or colours.
 */
#include "host/term/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/term/sgr.h"

ScreenModel Screen;

namespace {

enum { Ground, Escape, Csi };

// Both ends are included, in reading order: from row 3, column 70 to row 5, column 10 clears the
// end of row 3, all of row 4 and the start of row 5. The blanks take the colour in force, so an
// erase paints the current background.
void ClearCells(int fromRow, int fromColumn, int toRow, int toColumn) {
  for (int r = fromRow; r <= toRow; ++r)
    for (int c = (r == fromRow ? fromColumn : 1); c <= (r == toRow ? toColumn : ScreenColumns); ++c)
      Screen.cells[r - 1][c - 1] = {' ', Screen.attr};
}

void ScrollUp() {
  // The source and target rows overlap, hence memmove and not memcpy.
  std::memmove(Screen.cells[0], Screen.cells[1], sizeof(Screen.cells[0]) * (ScreenRows - 1));
  ClearCells(ScreenRows, 1, ScreenRows, ScreenColumns);
}

// The column stays as it is; only a carriage return or a wrap goes back to column 1.
void LineFeed() {
  if (Screen.row == ScreenRows) ScrollUp();
  else ++Screen.row;
}

void PutChar(uint8_t ch) {
  if (Screen.wrapPending) {
    Screen.wrapPending = false;
    Screen.column = 1;
    LineFeed();
  }
  Screen.cells[Screen.row - 1][Screen.column - 1] = {ch, Screen.attr};
  // The wrap waits for the next character, so filling the last cell of the bottom row does not
  // scroll the screen by itself.
  if (Screen.column == ScreenColumns) Screen.wrapPending = true;
  else ++Screen.column;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The numbers of a CSI sequence; -1 for an empty one. Parsed in place, into
// a fixed array: the model sees every colour change of every screen.
struct CsiParams {
  int v[65];  // the 64 parameter bytes kept hold at most 65 numbers
  size_t size = 0;
  size_t Size() const { return size; }
  int operator[](size_t i) const { return v[i]; }
};

// "5;;10" gives 5, -1, 10. No parameters at all still give one -1, which is how a bare ESC[m
// reaches Sgr as a reset.
CsiParams Params() {
  CsiParams out;
  const std::string& s = Screen.params;
  size_t i = (!s.empty() && (s[0] == '?' || s[0] == '>' || s[0] == '=')) ? 1 : 0;
  int value = -1;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      // The cap keeps a long string of digits from overflowing the int.
      if (value > 9999) value = 9999;
    } else if (c == ';') {
      out.v[out.size++] = value;
      value = -1;
    }
  }
  out.v[out.size++] = value;
  return out;
}

int Param(const CsiParams& p, size_t i, int dflt) { return i < p.Size() && p[i] >= 0 ? p[i] : dflt; }

// Bits 0-2 of the attribute are the foreground, bit 3 bright, bits 4-6 the background, bit 7 blink
// or a bright background. Codes apply from left to right: from 0x07, "1;5;22" gives 0x0F, 0x8F,
// 0x87. Codes 30-37 keep bit 3, so "1;31" stays bright.
void Sgr(const CsiParams& p) {
  for (size_t i = 0; i < p.Size(); ++i) {
    int v = p[i] < 0 ? 0 : p[i];
    uint8_t& a = Screen.attr;
    if (v == 0) a = 0x07;
    else if (v == 1) a |= 0x08;
    else if (v == 5) a |= 0x80;
    else if (v == 22) a &= ~0x08;
    else if (v == 25) a &= ~0x80;
    else if (v >= 30 && v <= 37) a = (a & 0xF8) | PcToAnsi[v - 30];  // the map is its own inverse
    else if (v == 39) a = (a & 0xF8) | 7;
    else if (v >= 40 && v <= 47) a = (a & 0x8F) | (PcToAnsi[v - 40] << 4);
    else if (v == 49) a &= 0x8F;
    else if (v >= 90 && v <= 97) a = (a & 0xF0) | 0x08 | PcToAnsi[v - 90];
    else if (v >= 100 && v <= 107) a = (a & 0x0F) | 0x80 | (PcToAnsi[v - 100] << 4);
  }
}

void CsiFinal(char final) {
  CsiParams p = Params();
  bool priv = !Screen.params.empty() && Screen.params[0] == '?';
  if (priv) return;  // cursor visibility and other modes do not change cells
  // A colour change leaves a pending wrap alone: the next character still
  // goes to the start of the next line, as on the caller's terminal.
  if (final != 'm') Screen.wrapPending = false;
  switch (final) {
    case 'H':
    case 'f':
      // Missing numbers mean 1, and the clamp brings 0 up to 1 and large values to the edge, so
      // the cursor always indexes a real cell.
      Screen.row = Clamp(Param(p, 0, 1), 1, ScreenRows);
      Screen.column = Clamp(Param(p, 1, 1), 1, ScreenColumns);
      break;
    // For the four moves a count of 0 means 1, and the cursor stops at the edge without scrolling.
    case 'A': Screen.row = Clamp(Screen.row - std::max(1, Param(p, 0, 1)), 1, ScreenRows); break;
    case 'B': Screen.row = Clamp(Screen.row + std::max(1, Param(p, 0, 1)), 1, ScreenRows); break;
    case 'C': Screen.column = Clamp(Screen.column + std::max(1, Param(p, 0, 1)), 1, ScreenColumns); break;
    case 'D': Screen.column = Clamp(Screen.column - std::max(1, Param(p, 0, 1)), 1, ScreenColumns); break;
    case 'J': {
      int mode = Param(p, 0, 0);
      if (mode == 2 || mode == 3) ClearCells(1, 1, ScreenRows, ScreenColumns);
      else if (mode == 0) ClearCells(Screen.row, Screen.column, ScreenRows, ScreenColumns);
      else ClearCells(1, 1, Screen.row, Screen.column);
      break;
    }
    case 'K': {
      int mode = Param(p, 0, 0);
      if (mode == 0) ClearCells(Screen.row, Screen.column, Screen.row, ScreenColumns);
      else if (mode == 1) ClearCells(Screen.row, 1, Screen.row, Screen.column);
      else ClearCells(Screen.row, 1, Screen.row, ScreenColumns);
      break;
    }
    case 'm': Sgr(p); break;
    case 's':
      Screen.savedColumn = Screen.column;
      Screen.savedRow = Screen.row;
      break;
    case 'u':
      Screen.column = Screen.savedColumn;
      Screen.row = Screen.savedRow;
      break;
    default: break;
  }
}

}  // namespace

void ScreenReset() {
  // The colour comes first, because ClearCells fills with Screen.attr.
  Screen.attr = 0x07;
  ClearCells(1, 1, ScreenRows, ScreenColumns);
  Screen.column = Screen.row = 1;
  Screen.savedColumn = Screen.savedRow = 1;
  Screen.wrapPending = false;
  Screen.state = Ground;
  Screen.params.clear();
}

namespace {

bool Shown(uint8_t b) { return b >= 0x20 && b != 0x7F; }
bool Final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// A run of characters from i: as PutChar would place them one by one, a
// row's stretch at a time (a global pass prints a line per user).
size_t PutRun(const char* bytes, size_t i, size_t count) {
  while (i < count && Shown(static_cast<uint8_t>(bytes[i]))) {
    if (Screen.wrapPending) {
      Screen.wrapPending = false;
      Screen.column = 1;
      LineFeed();
    }
    ScreenCell* row = Screen.cells[Screen.row - 1];
    int c = Screen.column;
    while (i < count && c <= ScreenColumns && Shown(static_cast<uint8_t>(bytes[i])))
      row[c++ - 1] = {static_cast<uint8_t>(bytes[i++]), Screen.attr};
    // With 80 columns, four characters from column 79 fill 79 and 80 and leave c at 81; the column
    // is stored as 80 with the wrap pending, and the next round puts the other two in columns 1
    // and 2 of the next line.
    if (c > ScreenColumns) {
      Screen.column = ScreenColumns;
      Screen.wrapPending = true;
    } else {
      Screen.column = c;
    }
  }
  return i;
}

}  // namespace

void ScreenFeed(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (Screen.state == Ground && Shown(b)) {
      // PutRun returns the first byte it did not place; the loop's ++i then lands on it.
      i = PutRun(bytes, i, count) - 1;
      continue;
    }
    switch (Screen.state) {
      case Ground:
        if (b == 0x1B) Screen.state = Escape;
        else if (b == '\r') {
          Screen.column = 1;
          Screen.wrapPending = false;
        } else if (b == '\n') {
          Screen.wrapPending = false;
          LineFeed();
        } else if (b == '\b') {
          Screen.wrapPending = false;
          if (Screen.column > 1) --Screen.column;
        } else if (b >= 0x20 && b != 0x7F) PutChar(b);
        break;
      case Escape:
        if (b == '[') {
          Screen.state = Csi;
          Screen.params.clear();
        } else {
          Screen.state = Ground;
        }
        break;
      case Csi: {
        if (b >= 0x40 && b <= 0x7E) {
          CsiFinal(static_cast<char>(b));
          Screen.state = Ground;
          break;
        }
        // The parameter bytes up to the final one, kept in one append (at most 64).
        size_t end = i;
        while (end < count && !Final(static_cast<uint8_t>(bytes[end]))) ++end;
        // Bytes past 64 are read over but not kept, which is the limit the array in CsiParams
        // relies on.
        size_t room = Screen.params.size() < 64 ? 64 - Screen.params.size() : 0;
        Screen.params.append(bytes + i, std::min(room, end - i));
        // The final byte is left for the next round, or the next call if this buffer ends first.
        i = end - 1;
        break;
      }
    }
  }
}

std::string ScreenText(int column, int row, int length) {
  std::string out;
  if (row < 1 || row > ScreenRows) return out;
  // Columns off the grid are left out, not padded: column -1 with length 5 gives columns 1 to 3.
  for (int c = column; c < column + length && c <= ScreenColumns; ++c)
    if (c >= 1) out.push_back(static_cast<char>(Screen.cells[row - 1][c - 1].ch));
  return out;
}

std::string ScreenRowText(int row) { return ScreenText(1, row, ScreenColumns); }

// No range check here, unlike ScreenText: column and row must lie on the grid.
uint8_t ScreenAttr(int column, int row) { return Screen.cells[row - 1][column - 1].attr; }

// One numbered line per row, trailing blanks cut whatever their colour.
std::string ScreenDump() {
  std::string out;
  for (int r = 1; r <= ScreenRows; ++r) {
    std::string line = ScreenRowText(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    char num[8];
    snprintf(num, sizeof num, "%2d|", r);
    out += num + line + "\n";
  }
  return out;
}
