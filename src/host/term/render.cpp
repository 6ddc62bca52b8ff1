#include "host/term/render.h"

#include <cstring>

#include "host/term/sgr.h"

namespace {

constexpr ScreenCell Blank = {' ', 0x07};
// The start of a frame that repaints everything: the terminal's own
// colours, then the screen cleared and the cursor home.
constexpr char ColoursReset[] = "\x1b[0m";
constexpr char ClearScreen[] = "\x1b[2J\x1b[H";

bool Same(const ScreenCell& a, const ScreenCell& b) { return a.ch == b.ch && a.attr == b.attr; }

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

std::string Number(int n) { return n == 1 ? std::string() : std::to_string(n); }

// A relative move: ESC [ n final, the 1 left out.
std::string Relative(int n, char final) { return "\x1b[" + Number(n) + final; }

std::string Absolute(int column, int row) {
  if (row == 1 && column == 1) return "\x1b[H";
  if (column == 1) return "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// From column `from` to `to` on the same row.
std::string Across(int from, int to) {
  if (from == to) return {};
  if (to > from) return Relative(to - from, 'C');
  std::string best = Relative(from - to, 'D');
  if (from - to < int(best.size())) best = std::string(size_t(from - to), '\b');
  if (to == 1) best = "\r";
  else if (1 + Digits(to - 1) + 3 < int(best.size())) best = "\r" + Relative(to - 1, 'C');
  return best;
}

struct Painter {
  TerminalFrame& shown;
  std::string& out;

  bool CursorKnown() const { return shown.column > 0 && shown.row > 0; }

  // The shortest of an absolute move and the relative ones.
  void MoveTo(int column, int row) {
    if (CursorKnown() && shown.column == column && shown.row == row) return;
    std::string best = Absolute(column, row);
    if (CursorKnown()) {
      int dr = row - shown.row;
      std::string down = dr == 0 ? std::string() : Relative(dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A');
      std::string rel = down + Across(shown.column, column);
      if (rel.size() < best.size()) best = rel;
      // CR LF: the start of the next row (never from the last, where it scrolls).
      std::string crlf = "\r\n" + Across(1, column);
      if (dr == 1 && crlf.size() < best.size()) best = crlf;
    }
    out += best;
    shown.column = column;
    shown.row = row;
  }

  void SetAttr(uint8_t attr) {
    if (shown.attr == attr) return;
    out += AttributeSgr(attr);
    shown.attr = attr;
  }

  // One cell at the cursor. Past the last column the cursor is not known:
  // terminals differ in when they wrap.
  void Put(const ScreenCell& cell, int column, int row) {
    SetAttr(cell.attr);
    uint8_t ch = cell.ch;
    out.push_back(static_cast<char>(ch < 0x20 || ch == 0x7F ? ' ' : ch));
    shown.cells[row - 1][column - 1] = cell;
    if (column == ScreenColumns) shown.column = shown.row = 0;
    else shown.column = column + 1;
  }
};

int ChangedCells(const ScreenCell* a, const ScreenCell* b) {
  int n = 0;
  for (int c = 0; c < ScreenColumns; ++c) n += !Same(a[c], b[c]);
  return n;
}

int NonBlankCells(const ScreenCell* a) {
  int n = 0;
  for (int c = 0; c < ScreenColumns; ++c) n += !Same(a[c], Blank);
  return n;
}

// Lines to scroll so that the fewest cells are left to write, 0 for none.
int BestScroll(const TerminalFrame& shown, const ScreenCell (*want)[ScreenColumns], int rows) {
  int best = 0, bestCost = 0;
  for (int r = 0; r < rows; ++r) bestCost += ChangedCells(want[r], shown.cells[r]);
  for (int k = 1; k < rows && bestCost > 0; ++k) {
    int cost = 8 + k;  // the move to the last row and a line feed for each line
    for (int r = 0; r < rows && cost < bestCost; ++r)
      cost += r + k < rows ? ChangedCells(want[r], shown.cells[r + k]) : NonBlankCells(want[r]);
    if (cost < bestCost) {
      best = k;
      bestCost = cost;
    }
  }
  return best;
}

void Scroll(Painter& p, int lines, int rows) {
  TerminalFrame& s = p.shown;
  // The lines scrolled in take the colour in force.
  p.SetAttr(Blank.attr);
  p.MoveTo(1, rows);
  p.out.append(size_t(lines), '\n');
  std::memmove(s.cells[0], s.cells[lines], sizeof s.cells[0] * size_t(rows - lines));
  for (int r = rows - lines; r < rows; ++r)
    for (int c = 0; c < ScreenColumns; ++c) s.cells[r][c] = Blank;
  // A line feed may take the cursor back to the first column or not.
  s.column = s.row = 0;
}

// Plain characters in the colour in force: writing them again costs a byte
// each in every charset.
bool Rewritable(const ScreenCell& cell, int attr) { return cell.attr == attr && cell.ch >= 0x20 && cell.ch < 0x7F; }

void DiffRow(Painter& p, const ScreenCell* want, int row) {
  ScreenCell* have = p.shown.cells[row - 1];
  int first = 0;
  while (first < ScreenColumns && Same(want[first], have[first])) ++first;
  if (first == ScreenColumns) return;
  // A tail of like blank cells may be cleared with EL rather than written.
  int tail = ScreenColumns;
  const ScreenCell last = want[ScreenColumns - 1];
  if (last.ch == ' ')
    while (tail > 0 && Same(want[tail - 1], last)) --tail;
  int tailChanged = 0, tailFirst = ScreenColumns;
  for (int c = tail; c < ScreenColumns; ++c)
    if (!Same(want[c], have[c])) {
      ++tailChanged;
      if (tailFirst == ScreenColumns) tailFirst = c;
    }
  bool erase = tailChanged > 3;
  int end = erase ? tail : ScreenColumns;

  int c = first;
  while (c < end) {
    if (Same(want[c], have[c])) {
      ++c;
      continue;
    }
    p.MoveTo(c + 1, row);
    p.Put(want[c], c + 1, row);
    ++c;
    // Go on through a short gap of unchanged cells when writing them again
    // is cheaper than moving over them.
    for (;;) {
      while (c < end && !Same(want[c], have[c])) {
        p.Put(want[c], c + 1, row);
        ++c;
      }
      int next = c;
      while (next < end && Same(want[next], have[next])) ++next;
      if (next >= end || next == c) break;
      int gap = next - c;
      bool cheap = gap <= 3 + Digits(gap) - (gap == 1);
      for (int g = c; g < next && cheap; ++g) cheap = Rewritable(want[g], p.shown.attr);
      if (!cheap) break;
      for (; c < next; ++c) p.Put(want[c], c + 1, row);
    }
  }
  if (erase) {
    p.MoveTo(tailFirst + 1, row);
    p.SetAttr(last.attr);
    p.out += "\x1b[K";
    for (int t = tailFirst; t < ScreenColumns; ++t) have[t] = last;
  }
}

}  // namespace

void FrameDiff(TerminalFrame& shown, const ScreenCell (*want)[ScreenColumns], int rows, int column, int row,
               bool scrolls, std::string& out) {
  if (rows < 1) return;
  if (rows > ScreenRows) rows = ScreenRows;
  Painter p{shown, out};
  if (!shown.known) {
    // Cleared in the colour most blank cells have, so that they need nothing more.
    int count[256] = {};
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < ScreenColumns; ++c)
        if (want[r][c].ch == ' ') ++count[want[r][c].attr];
    uint8_t clear = Blank.attr;
    for (int a = 0; a < 256; ++a)
      if (count[a] > count[clear]) clear = static_cast<uint8_t>(a);
    out += ColoursReset;
    shown.attr = Blank.attr;
    p.SetAttr(clear);
    out += ClearScreen;
    for (auto& line : shown.cells)
      for (auto& cell : line) cell = {' ', clear};
    shown.column = shown.row = 1;
    shown.known = true;
  } else if (scrolls) {
    if (int lines = BestScroll(shown, want, rows)) Scroll(p, lines, rows);
  }
  for (int r = 1; r <= rows; ++r) DiffRow(p, want[r - 1], r);
  column = column < 1 ? 1 : column > ScreenColumns ? ScreenColumns : column;
  row = row < 1 ? 1 : row > rows ? rows : row;
  p.MoveTo(column, row);
}

void ViewStart(TerminalView& view, int columns, int rows) {
  view = TerminalView{};
  view.columns = columns;
  view.rows = rows;
}

void ViewResize(TerminalView& view, int columns, int rows) {
  if (view.columns == columns && view.rows == rows) return;
  view.columns = columns;
  view.rows = rows;
  view.notice = false;
  view.shown.known = false;
}

void ViewRepaint(TerminalView& view) {
  view.notice = false;
  view.shown.known = false;
}

int ViewRows(const TerminalView& view) {
  int columns = view.columns ? view.columns : ScreenColumns;
  int rows = view.rows ? view.rows : ScreenRows;
  if (columns < ScreenColumns || rows < ViewMinRows) return 0;
  return rows >= ScreenRows ? ScreenRows : ViewMinRows;
}

std::string TooSmallNotice(int columns, int rows) {
  std::string text = "TORVEX needs a window of at least " + std::to_string(ScreenColumns) + "x" +
                     std::to_string(ViewMinRows) + "; this one is " + std::to_string(columns) + "x" +
                     std::to_string(rows) + ". Please make it larger.";
  // Word by word on the lines there are; a word wider than a line is cut.
  std::string out;
  int width = columns < 1 ? 1 : columns, line = 1, used = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end + 1;
    if (int(word.size()) > width) word.resize(size_t(width));
    int need = used ? 1 + int(word.size()) : int(word.size());
    if (used + need > width) {
      if (line == rows) break;
      out += "\r\n";
      ++line;
      used = 0;
      need = int(word.size());
    }
    if (used) out += ' ';
    out += word;
    used += need;
  }
  return out;
}

void ViewRender(TerminalView& view, const ScreenModel& model, std::string& out) {
  int rows = ViewRows(view);
  if (rows == 0) {
    if (view.notice) return;
    out += ColoursReset;
    out += ClearScreen;
    out += TooSmallNotice(view.columns, view.rows);
    view.notice = true;
    view.shown.known = false;  // the screen comes back whole once there is room
    return;
  }
  view.notice = false;
  int top = 0;
  if (rows < ScreenRows) {
    for (const ScreenCell& cell : model.cells[ScreenRows - 1])
      if (cell.ch != ' ' || (cell.attr & 0x70)) top = ScreenRows - rows;
  }
  // Scrolling is only safe where the terminal's last row is known to be ours.
  bool scrolls = view.rows == rows && view.columns >= ScreenColumns;
  FrameDiff(view.shown, model.cells + top, rows, model.column, model.row - top, scrolls, out);
}
