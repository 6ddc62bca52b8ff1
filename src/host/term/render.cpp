#include "host/term/render.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/term/sgr.h"

namespace {

constexpr ScreenCell Blank = {' ', 0x07};
constexpr char ClearScreen[] = "\x1b[2J\x1b[H";

// A space shows only its background (and the blink bit, a bright
// background on some terminals): its foreground and brightness are not seen.
constexpr uint8_t SpaceLook = 0xF0;

bool SameLook(uint8_t ch, uint8_t a, uint8_t b) { return a == b || (ch == ' ' && ((a ^ b) & SpaceLook) == 0); }

// Two cells that look alike on any terminal.
bool Same(const ScreenCell& a, const ScreenCell& b) { return a.ch == b.ch && SameLook(a.ch, a.attr, b.attr); }

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

std::string Number(int n) { return n == 1 ? std::string() : std::to_string(n); }

// A relative move: ESC [ n final, the 1 left out.
std::string Relative(int n, char final) { return "\x1b[" + Number(n) + final; }

std::string Absolute(int column, int row) {
  if (row == 1 && column == 1) return "\x1b[H";
  if (column == 1) return "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Plain characters in the colour in force: writing them again costs a byte
// each in every charset.
bool Rewritable(const ScreenCell& cell, int attr) {
  return attr >= 0 && cell.ch >= 0x20 && cell.ch < 0x7F && SameLook(cell.ch, cell.attr, uint8_t(attr));
}

struct Painter {
  TerminalFrame& shown;
  std::string& out;

  bool CursorKnown() const { return shown.column > 0 && shown.row > 0; }

  // From column `from` to `to` on row `row`: a relative move, or the cells
  // in between written again where that is shorter.
  std::string Across(int from, int to, int row) const {
    if (from == to) return {};
    std::string best = to > from ? Relative(to - from, 'C') : Relative(from - to, 'D');
    if (to < from && from - to < int(best.size())) best = std::string(size_t(from - to), '\b');
    if (to == 1) return "\r";
    int start = to > from ? from : 1;
    if (to - start < int(best.size())) {
      std::string cells = to > from ? std::string() : "\r";
      const ScreenCell* line = shown.cells[row - 1];
      for (int c = start; c < to && cells.size() < best.size(); ++c) {
        if (!Rewritable(line[c - 1], shown.attr)) {
          cells.clear();
          break;
        }
        cells.push_back(static_cast<char>(line[c - 1].ch));
      }
      if (!cells.empty() && cells.size() < best.size()) best = cells;
    }
    if (to < from && 1 + Digits(to - 1) + 3 < int(best.size())) best = "\r" + Relative(to - 1, 'C');
    return best;
  }

  // The shortest of an absolute move and the relative ones. Line feeds
  // only from the first column, after CR: whether LF also returns the
  // carriage differs between terminals.
  void MoveTo(int column, int row) {
    if (CursorKnown() && shown.column == column && shown.row == row) return;
    std::string best = Absolute(column, row);
    if (CursorKnown()) {
      int dr = row - shown.row;
      std::string down = dr == 0 ? std::string() : Relative(dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A');
      std::string rel = down + Across(shown.column, column, row);
      if (rel.size() < best.size()) best = rel;
      // CR and line feeds: the start of a row below (never past the last, where it scrolls).
      if (dr > 0 && dr < int(best.size())) {
        std::string feeds =
            (shown.column == 1 ? "" : "\r") + std::string(size_t(dr), '\n') + Across(1, column, row);
        if (feeds.size() < best.size()) best = feeds;
      }
    }
    out += best;
    shown.column = column;
    shown.row = row;
  }

  void SetAttr(uint8_t attr) {
    if (shown.attr == attr) return;
    out += SgrChange(shown.attr, attr);
    shown.attr = attr;
  }

  // The cheapest colour that shows a space as `attr` does: the one in force
  // where it looks the same, else the background changed alone.
  uint8_t SpaceAttr(uint8_t attr) const {
    if (shown.attr < 0) return attr;
    if (SameLook(' ', attr, uint8_t(shown.attr))) return uint8_t(shown.attr);
    return uint8_t((attr & SpaceLook) | (shown.attr & ~SpaceLook));
  }

  // One cell at the cursor, a space in whatever colour shows it. A space in
  // the last column is erased rather than written: past the last column the
  // cursor would not be known, terminals differ in when they wrap.
  void Put(ScreenCell cell, int column, int row) {
    if (cell.ch == ' ' && shown.attr >= 0 && SameLook(' ', cell.attr, uint8_t(shown.attr)))
      cell.attr = uint8_t(shown.attr);
    SetAttr(cell.attr);
    shown.cells[row - 1][column - 1] = cell;
    if (column == ScreenColumns && cell.ch == ' ') {
      out += "\x1b[K";
      return;
    }
    uint8_t ch = cell.ch;
    out.push_back(static_cast<char>(ch < 0x20 || ch == 0x7F ? ' ' : ch));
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
  p.SetAttr(p.SpaceAttr(Blank.attr));
  p.MoveTo(1, rows);
  p.out.append(size_t(lines), '\n');
  std::memmove(s.cells[0], s.cells[lines], sizeof s.cells[0] * size_t(rows - lines));
  for (int r = rows - lines; r < rows; ++r)
    for (int c = 0; c < ScreenColumns; ++c) s.cells[r][c] = Blank;
  // A line feed may take the cursor back to the first column or not.
  s.column = s.row = 0;
}

// A space that needs another background takes the colour of the text
// after it, when that has the same background: one colour change, not two.
ScreenCell Spaced(const Painter& p, const ScreenCell* want, int c, int end) {
  ScreenCell cell = want[c];
  if (cell.ch != ' ' || (p.shown.attr >= 0 && SameLook(' ', cell.attr, uint8_t(p.shown.attr)))) return cell;
  for (int d = c + 1; d < end && SameLook(' ', cell.attr, want[d].attr); ++d)
    if (want[d].ch != ' ') return {' ', want[d].attr};
  return {' ', p.SpaceAttr(cell.attr)};
}

// Returns true when the row's last cell is left for the pass down the last
// column: a lone space there (the edge of a screen cleared in another
// colour) is cheaper done with its neighbours above and below.
// only: the colour whose cells are written now (-1: all of them); owner:
// the colour each cell goes with.
bool DiffRow(Painter& p, const ScreenCell* want, int row, int only, const uint8_t* owner) {
  ScreenCell* have = p.shown.cells[row - 1];
  auto matches = [&](int c) {
    return only < 0 || (owner ? owner[c] == only : SameLook(want[c].ch, want[c].attr, uint8_t(only)));
  };
  auto done = [&](int c) { return Same(want[c], have[c]) || !matches(c); };
  constexpr int Last = ScreenColumns - 1;
  bool lastAlone = want[Last].ch == ' ' && !done(Last) && Same(want[Last - 1], have[Last - 1]);
  int first = 0;
  while (first < ScreenColumns && done(first)) ++first;
  if (first == ScreenColumns) return false;
  if (lastAlone && first == Last) return true;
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
  bool erase = tailChanged > 3 && matches(ScreenColumns - 1);
  int end = erase ? tail : lastAlone ? Last : ScreenColumns;

  int c = first;
  while (c < end) {
    if (done(c)) {
      ++c;
      continue;
    }
    p.MoveTo(c + 1, row);
    p.Put(Spaced(p, want, c, end), c + 1, row);
    ++c;
    // Go on through a short gap of unchanged cells when writing them again
    // is cheaper than moving over them.
    for (;;) {
      while (c < end && !done(c)) {
        p.Put(Spaced(p, want, c, end), c + 1, row);
        ++c;
      }
      int next = c;
      while (next < end && done(next)) ++next;
      if (next >= end || next == c) break;
      int gap = next - c;
      bool cheap = gap <= 3 + Digits(gap) - (gap == 1);
      for (int g = c; g < next && cheap; ++g)
        cheap = Same(want[g], have[g]) ? Rewritable(want[g], p.shown.attr) : false;
      if (!cheap) break;
      for (; c < next; ++c) p.Put(want[c], c + 1, row);
    }
  }
  if (erase) {
    p.MoveTo(tailFirst + 1, row);
    p.SetAttr(p.SpaceAttr(last.attr));
    p.out += "\x1b[K";
    for (int t = tailFirst; t < ScreenColumns; ++t) have[t] = {' ', uint8_t(p.shown.attr)};
  }
  return lastAlone && !erase;
}

// The ways to go over the changed cells.
enum class Order {
  Rows,          // row by row
  Colours,       // one colour after another, the most used last
  PlainColours,  // the same, the colours without bold or blink first: only 0 turns them off
};

// Every changed cell, in the order given.
void Cells(Painter& p, const ScreenCell (*want)[ScreenColumns], int rows, Order order) {
  bool byColour = order != Order::Rows;
  bool lastColumn[ScreenRows] = {};
  if (!byColour) {
    for (int r = 1; r <= rows; ++r) lastColumn[r - 1] = DiffRow(p, want[r - 1], r, -1, nullptr);
  } else {
    bool seen[256] = {};
    std::vector<uint8_t> colours;
    if (p.shown.attr >= 0) {
      colours.push_back(uint8_t(p.shown.attr));
      seen[p.shown.attr] = true;
    }
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < ScreenColumns; ++c)
        if (want[r][c].ch != ' ' && !seen[want[r][c].attr] && !Same(want[r][c], p.shown.cells[r][c])) {
          seen[want[r][c].attr] = true;
          colours.push_back(want[r][c].attr);
        }
    // Spaces go with the first colour of their background; the rest after.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < ScreenColumns; ++c)
        if (!seen[want[r][c].attr] && !Same(want[r][c], p.shown.cells[r][c])) {
          seen[want[r][c].attr] = true;
          colours.push_back(want[r][c].attr);
        }
    // A space goes with the text beside it that has its background, so
    // that they are written in one run.
    uint8_t owner[ScreenRows][ScreenColumns];
    for (int r = 0; r < rows; ++r) {
      const ScreenCell* w = want[r];
      for (int c = 0; c < ScreenColumns; ++c) {
        owner[r][c] = w[c].attr;
        if (w[c].ch != ' ') continue;
        for (int d = c - 1, e = c + 1; d >= 0 || e < ScreenColumns; --d, ++e) {
          if (d >= 0 && w[d].ch != ' ' && SameLook(' ', w[c].attr, w[d].attr)) {
            owner[r][c] = w[d].attr;
            break;
          }
          if (e < ScreenColumns && w[e].ch != ' ' && SameLook(' ', w[c].attr, w[e].attr)) {
            owner[r][c] = w[e].attr;
            break;
          }
        }
        if (!seen[owner[r][c]]) {
          seen[owner[r][c]] = true;
          colours.push_back(owner[r][c]);
        }
      }
    }
    // The colour in force first; the most used last, so that the terminal is
    // left in it for the next frame.
    int used[256] = {};
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < ScreenColumns; ++c)
        if (!Same(want[r][c], p.shown.cells[r][c])) ++used[owner[r][c]];
    bool plainFirst = order == Order::PlainColours;
    std::stable_sort(colours.begin() + (p.shown.attr >= 0 ? 1 : 0), colours.end(), [&](uint8_t a, uint8_t b) {
      bool brightA = plainFirst && (a & 0x88), brightB = plainFirst && (b & 0x88);
      return brightA != brightB ? brightB : used[a] < used[b];
    });
    for (uint8_t colour : colours)
      for (int r = 1; r <= rows; ++r) lastColumn[r - 1] |= DiffRow(p, want[r - 1], r, colour, owner[r - 1]);
  }
  for (int r = 1; r <= rows; ++r) {
    if (!lastColumn[r - 1] || Same(want[r - 1][ScreenColumns - 1], p.shown.cells[r - 1][ScreenColumns - 1]))
      continue;
    p.MoveTo(ScreenColumns, r);
    p.Put(want[r - 1][ScreenColumns - 1], ScreenColumns, r);
  }
}

void Frame(TerminalFrame& shown, const ScreenCell (*want)[ScreenColumns], int rows, int column, int row,
           bool scrolls, std::string& out);

}  // namespace

void FrameDiff(TerminalFrame& shown, const ScreenCell (*want)[ScreenColumns], int rows, int column, int row,
               bool scrolls, std::string& out) {
  if (rows < 1) return;
  if (rows > ScreenRows) rows = ScreenRows;
  if (shown.known) {
    // Where nearly everything changed, a repaint may be shorter.
    TerminalFrame fresh = shown;
    fresh.known = false;
    std::string repaint;
    Frame(fresh, want, rows, column, row, false, repaint);
    std::string diff;
    Frame(shown, want, rows, column, row, scrolls, diff);
    if (repaint.size() < diff.size()) {
      shown = fresh;
      diff.swap(repaint);
    }
    out += diff;
    return;
  }
  Frame(shown, want, rows, column, row, scrolls, out);
}

namespace {

void Frame(TerminalFrame& shown, const ScreenCell (*want)[ScreenColumns], int rows, int column, int row,
           bool scrolls, std::string& out) {
  Painter p{shown, out};
  if (!shown.known) {
    // Cleared in the colour most blank cells have, so that they need nothing more.
    int count[256] = {};
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < ScreenColumns; ++c)
        if (want[r][c].ch == ' ') ++count[want[r][c].attr & SpaceLook];
    int look = 0;
    for (int a = 0; a < 256; a += 16)
      if (count[a] > count[look]) look = a;
    // Both colours named: the terminal's own defaults never show.
    uint8_t clear = static_cast<uint8_t>(look | Blank.attr);
    shown.attr = -1;
    p.SetAttr(clear);
    out += ClearScreen;
    for (auto& line : shown.cells)
      for (auto& cell : line) cell = {' ', clear};
    shown.column = shown.row = 1;
    shown.known = true;
  } else if (scrolls) {
    if (int lines = BestScroll(shown, want, rows)) Scroll(p, lines, rows);
  }
  // Row by row, or colour by colour (fewer colour changes for more moves):
  // whichever is shorter, the cursor's last move included.
  column = column < 1 ? 1 : column > ScreenColumns ? ScreenColumns : column;
  row = row < 1 ? 1 : row > rows ? rows : row;
  TerminalFrame start = shown;
  std::string best;
  for (Order order : {Order::Rows, Order::Colours, Order::PlainColours}) {
    TerminalFrame tried = start;
    std::string bytes;
    Painter q{tried, bytes};
    Cells(q, want, rows, order);
    q.MoveTo(column, row);
    if (order == Order::Rows || bytes.size() < best.size()) {
      best.swap(bytes);
      shown = tried;
    }
  }
  out += best;
}

}  // namespace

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
    out += AttributeSgr(Blank.attr);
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
