#include "host/term/render.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/term/sgr.h"
#include "host/term/tour.h"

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

// Characters in the colour in force that cost a byte each to write again:
// plain ones in every charset, CP437's others where it goes out as it is.
bool Rewritable(const ScreenCell& cell, int attr, bool oneByteCp437) {
  bool oneByte = cell.ch >= 0x20 && cell.ch != 0x7F && (cell.ch < 0x80 || (oneByteCp437 && cell.ch != 0xFF));
  return attr >= 0 && oneByte && SameLook(cell.ch, cell.attr, uint8_t(attr));
}

struct Painter {
  TerminalFrame& shown;
  std::string& out;
  // Rows erased to their end (EL) before anything from that column on is
  // written: the column, from 1 (0: none), and the colour the erased cells take.
  int eraseAt[ScreenRows] = {};
  uint8_t eraseLook[ScreenRows] = {};

  const ScreenCell (*want)[ScreenColumns] = nullptr;  // the frame's screen, where known

  bool CursorKnown() const { return shown.column > 0 && shown.row > 0; }

  // The byte that takes the cursor over a cell: the cell again where it
  // shows so in the colour in force, a space where the cell is still to be
  // written (a later pass writes it anyway); -1 for none.
  int Over(int column, int row) const {
    const ScreenCell& cell = shown.cells[row - 1][column - 1];
    if (want && !Same(want[row - 1][column - 1], cell)) return ' ';
    return Rewritable(cell, shown.attr, shown.oneByteCp437) ? cell.ch : -1;
  }

  // The cells from `from` to before `to` written over, or "" where one cannot be.
  std::string Overwrite(int from, int to, int row) const {
    std::string cells;
    for (int c = from; c < to; ++c) {
      int ch = Over(c, row);
      if (ch < 0) return {};
      cells.push_back(static_cast<char>(ch));
    }
    return cells;
  }

  // From column `from` to `to` on row `row`: a relative move, or the cells
  // in between written over where that is shorter. over: the first column
  // the move writes (it writes up to `to`), 0 for none.
  std::string Across(int from, int to, int row, int& over) const {
    over = 0;
    if (from == to) return {};
    std::string best = to > from ? Relative(to - from, 'C') : Relative(from - to, 'D');
    if (to < from && from - to < int(best.size())) best = std::string(size_t(from - to), '\b');
    if (to == 1) return "\r";
    int start = to > from ? from : 1;
    // On a tie the cells: a terminal shows them at once.
    if (to - start <= int(best.size()) - (to < from)) {
      std::string cells = Overwrite(start, to, row);
      if (!cells.empty()) {
        best = (to > from ? "" : "\r") + cells;
        over = start;
      }
    }
    if (to < from && 1 + Digits(to - 1) + 3 < int(best.size())) {
      best = "\r" + Relative(to - 1, 'C');
      over = 0;
    }
    return best;
  }

  // The shortest of an absolute move and the relative ones. Line feeds
  // only from the first column, after CR: whether LF also returns the
  // carriage differs between terminals.
  void MoveTo(int column, int row) {
    if (eraseAt[row - 1] && column >= eraseAt[row - 1]) Erase(row);
    if (CursorKnown() && shown.column == column && shown.row == row) return;
    std::string best = Absolute(column, row);
    int over = 0;
    if (CursorKnown()) {
      int dr = row - shown.row, across;
      std::string down = dr == 0 ? std::string() : Relative(dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A');
      std::string rel = down + Across(shown.column, column, row, across);
      if (rel.size() < best.size()) {
        best = rel;
        over = across;
      }
      // CR and line feeds: the start of a row below (never past the last, where it scrolls).
      if (dr > 0 && dr < int(best.size())) {
        std::string feeds =
            (shown.column == 1 ? "" : "\r") + std::string(size_t(dr), '\n') + Across(1, column, row, across);
        if (feeds.size() < best.size()) {
          best = feeds;
          over = across;
        }
      }
    }
    out += best;
    // The cells written on the way are what the terminal shows now.
    for (int c = over ? over : column; c < column; ++c)
      shown.cells[row - 1][c - 1] = {uint8_t(best[best.size() - size_t(column - c)]), uint8_t(shown.attr)};
    shown.column = column;
    shown.row = row;
  }

  // The erase planned on the row, now.
  void Erase(int row) {
    int at = eraseAt[row - 1];
    eraseAt[row - 1] = 0;
    MoveTo(at, row);
    SetAttr(SpaceAttr(eraseLook[row - 1]));
    out += "\x1b[K";
    for (int c = at; c <= ScreenColumns; ++c) shown.cells[row - 1][c - 1] = {' ', uint8_t(shown.attr)};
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
    if (eraseAt[row - 1] && column >= eraseAt[row - 1]) {
      Erase(row);
      MoveTo(column, row);
    }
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
bool DiffRow(Painter& p, const ScreenCell* want, int row) {
  ScreenCell* have = p.shown.cells[row - 1];
  auto done = [&](int c) { return Same(want[c], have[c]); };
  constexpr int Last = ScreenColumns - 1;
  bool lastAlone = want[Last].ch == ' ' && !done(Last) && Same(want[Last - 1], have[Last - 1]);
  int first = 0;
  while (first < ScreenColumns && done(first)) ++first;
  if (first == ScreenColumns) return false;
  if (lastAlone && first == Last) return true;
  int end = lastAlone ? Last : ScreenColumns;

  // Short gaps are written over where that is cheaper than a move (see Across).
  for (int c = first; c < end; ++c) {
    if (done(c)) continue;
    p.MoveTo(c + 1, row);
    p.Put(Spaced(p, want, c, end), c + 1, row);
  }
  return lastAlone;
}

// A rough cost of bringing a row up to `want`: the cells to write and a
// move to each stretch of them (a new colour begins one); gaps of up to
// three cells are written through.
int RowCost(const ScreenCell* want, const ScreenCell* have) {
  int cost = 0, end = -100, attr = -1;
  for (int c = 0; c < ScreenColumns; ++c) {
    if (Same(want[c], have[c])) continue;
    bool joins = c - end <= 4 && attr >= 0 && SameLook(want[c].ch, want[c].attr, uint8_t(attr));
    cost += joins ? c - end : 6;
    if (!joins || want[c].ch != ' ') attr = want[c].attr;
    end = c;
  }
  return cost;
}

// The column (from 0) from which erasing the row (EL) and writing what
// stands after it is cheapest, when that is cheaper than writing the
// changes alone; -1 where it is not. look: the colour erased cells take.
int EraseFrom(const ScreenCell* want, const ScreenCell* have, uint8_t& look) {
  int best = RowCost(want, have), at = -1;
  ScreenCell erased[ScreenColumns];
  std::memcpy(erased, have, sizeof erased);
  int blank = -1;  // the first blank cell at or after e
  for (int e = ScreenColumns - 1; e >= 0; --e) {
    if (want[e].ch == ' ') blank = e;
    if (Same(want[e], have[e]) || blank < 0) continue;
    for (int c = e; c < ScreenColumns; ++c) erased[c] = {' ', want[blank].attr};
    // The erase shares the move of a write at e or just before it.
    bool joined = !Same(want[e], erased[e]) || (e > 0 && !Same(want[e - 1], have[e - 1]));
    int cost = 3 + (joined ? 0 : 5) + RowCost(want, erased);
    if (cost < best) {
      best = cost;
      at = e;
      look = want[blank].attr;
    }
    std::memcpy(erased + e, have + e, sizeof erased[0] * size_t(ScreenColumns - e));
  }
  return at;
}

// The erases worth making on each row.
struct ErasePlan {
  int at[ScreenRows] = {};  // from 1; 0: none
  uint8_t look[ScreenRows] = {};
};

ErasePlan PlanErases(const TerminalFrame& shown, const ScreenCell (*want)[ScreenColumns], int rows) {
  ErasePlan plan;
  for (int r = 0; r < rows; ++r) plan.at[r] = EraseFrom(want[r], shown.cells[r], plan.look[r]) + 1;
  return plan;
}

// The cells the erases clear are taken as cleared already; the first write
// from the column on makes the erase.
void Plan(Painter& p, const ErasePlan& plan, int rows) {
  for (int r = 0; r < rows; ++r) {
    if (!plan.at[r]) continue;
    p.eraseAt[r] = plan.at[r];
    p.eraseLook[r] = plan.look[r];
    for (int c = plan.at[r] - 1; c < ScreenColumns; ++c) p.shown.cells[r][c] = {' ', plan.look[r]};
  }
}

// The erases no write made: rows whose erased cells all stay blank.
void FinishErases(Painter& p, int rows) {
  for (int r = 1; r <= rows; ++r)
    if (p.eraseAt[r - 1]) p.Erase(r);
}

// The ways to go over the changed cells.
enum class Order {
  Rows,  // row by row
  Tour,  // stretch by stretch, in the order that costs least in moves and colour changes
};

// The colours of the cells to write, and the colour each cell goes with.
struct Palette {
  std::vector<uint8_t> colours;  // the one in force first
  uint8_t owner[ScreenRows][ScreenColumns];
  int used[256] = {};                   // cells to write of each colour
  int first[256] = {}, last[256] = {};  // where they begin and end, as row * 80 + column from 0
};

// A space goes with the nearest text on its row that has its background
// (the one before it on a tie), so that they are written in one run.
void SpaceOwners(const ScreenCell* w, uint8_t* owner) {
  int before[ScreenColumns], after[ScreenColumns], near[16];
  auto look = [&](int c) { return (w[c].attr & SpaceLook) >> 4; };
  std::fill(near, near + 16, -1);
  for (int c = 0; c < ScreenColumns; ++c) {
    before[c] = near[look(c)];
    if (w[c].ch != ' ') near[look(c)] = c;
  }
  std::fill(near, near + 16, -1);
  for (int c = ScreenColumns - 1; c >= 0; --c) {
    after[c] = near[look(c)];
    if (w[c].ch != ' ') near[look(c)] = c;
  }
  for (int c = 0; c < ScreenColumns; ++c) {
    int d = before[c], e = after[c];
    int from = w[c].ch != ' ' ? c : d >= 0 && (e < 0 || c - d <= e - c) ? d : e >= 0 ? e : c;
    owner[c] = w[from].attr;
  }
}

void FindColours(const Painter& p, const ScreenCell (*want)[ScreenColumns], int rows, Palette& pal) {
  bool seen[256] = {};
  auto add = [&](uint8_t attr) {
    if (!seen[attr]) pal.colours.push_back(attr);
    seen[attr] = true;
  };
  if (p.shown.attr >= 0) add(uint8_t(p.shown.attr));
  auto changed = [&](int r, int c) { return !Same(want[r][c], p.shown.cells[r][c]); };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < ScreenColumns; ++c)
      if (want[r][c].ch != ' ' && changed(r, c)) add(want[r][c].attr);
  // Spaces go with the first colour of their background; the rest after.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < ScreenColumns; ++c)
      if (changed(r, c)) add(want[r][c].attr);
  for (int r = 0; r < rows; ++r) SpaceOwners(want[r], pal.owner[r]);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < ScreenColumns; ++c) {
      uint8_t o = pal.owner[r][c];
      add(o);
      if (!changed(r, c)) continue;
      if (!pal.used[o]++) pal.first[o] = r * ScreenColumns + c;
      pal.last[o] = r * ScreenColumns + c;
    }
}

// The bytes of the move from one place (row * 80 + column, from 0) to another.
int MoveCost(int from, int to) {
  return MoveBytes(from % ScreenColumns + 1, from / ScreenColumns + 1, to % ScreenColumns + 1,
                   to / ScreenColumns + 1);
}

// The cheapest order of n colours by subsets: cost(set, i) is the least
// cost of writing the colours in `set`, colour i last; step(i, j) the cost
// from colour i's cells to colour j's (i = n: from where the frame starts),
// step(i, n) from colour i's cells to where the frame ends.
template <typename Step>
std::vector<int> CheapestPath(int n, Step step) {
  auto at = [n](int set, int i) { return size_t(set) * size_t(n) + size_t(i); };
  std::vector<int> cost(size_t(n) << n, 1 << 29), before(size_t(n) << n, -1);
  for (int i = 0; i < n; ++i) cost[at(1 << i, i)] = step(n, i);
  for (int set = 1; set < (1 << n); ++set)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n && (set & (1 << i)); ++j) {
        int next = cost[at(set, i)] + step(i, j), to = set | (1 << j);
        if (set & (1 << j) || next >= cost[at(to, j)]) continue;
        cost[at(to, j)] = next;
        before[at(to, j)] = i;
      }
  int full = (1 << n) - 1, last = 0;
  for (int i = 1; i < n; ++i)
    if (cost[at(full, i)] + step(i, n) < cost[at(full, last)] + step(last, n)) last = i;
  std::vector<int> path;
  for (int set = full, i = last; i >= 0;) {
    path.insert(path.begin(), i);
    int previous = before[at(set, i)];
    set &= ~(1 << i);
    i = previous;
  }
  return path;
}

// The colours in the order that costs least in colour changes and in jumps
// from where one colour's cells end to where the next one's begin, where
// there are few colours.
void CheapestOrder(Palette& pal, int attr, int cursor, int end) {
  std::vector<uint8_t> c;
  for (uint8_t colour : pal.colours)
    if (pal.used[colour]) c.push_back(colour);
  int n = int(c.size());
  if (n < 2 || n > 10) return;
  int change[11][10];
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j < n; ++j) change[i][j] = int(SgrChange(i < n ? c[size_t(i)] : attr, c[size_t(j)]).size());
  auto step = [&](int i, int j) {
    int from = i < n ? pal.last[c[size_t(i)]] + 1 : cursor, to = j < n ? pal.first[c[size_t(j)]] : end;
    return (j < n ? change[i][j] : 0) + MoveCost(from, to);
  };
  std::vector<uint8_t> order;
  for (int i : CheapestPath(n, step)) order.push_back(c[size_t(i)]);
  pal.colours = order;
}

// The colour in force first; the most used last, so that the terminal is
// left in it for the next frame.
void SortColours(Palette& pal, int attr) {
  std::stable_sort(pal.colours.begin() + (attr >= 0 ? 1 : 0), pal.colours.end(),
                   [&](uint8_t a, uint8_t b) { return pal.used[a] < pal.used[b]; });
}

// The changed cells as stretches of one colour each. A stretch takes in
// gaps of up to four cells that need nothing (short gaps are written over).
// A row's planned erase is a stretch of no cells at its column, in the
// colour of what is written after it, so that erases may go before writes
// of other rows (the first write after the column makes it anyway).
std::vector<Stretch> Stretches(const Painter& p, const ScreenCell (*want)[ScreenColumns], int rows,
                               const Palette& pal) {
  std::vector<Stretch> out;
  for (int r = 0; r < rows; ++r) {
    size_t first = out.size();
    for (int c = 0; c < ScreenColumns; ++c) {
      if (Same(want[r][c], p.shown.cells[r][c])) continue;
      uint8_t colour = pal.owner[r][c];
      if (out.size() > first && out.back().colour == colour && c + 1 - out.back().to <= 4) out.back().to = c + 2;
      else out.push_back({r + 1, c + 1, c + 2, colour});
    }
    if (int at = p.eraseAt[r]) {
      uint8_t look = p.eraseLook[r], colour = uint8_t((look & SpaceLook) | Blank.attr);
      for (size_t i = first; i < out.size(); ++i)
        if (out[i].to > at && SameLook(' ', out[i].colour, look)) {
          colour = out[i].colour;
          break;
        }
      out.push_back({r + 1, at, at, colour});
    }
  }
  return out;
}

void PaintStretch(Painter& p, const ScreenCell* want, const Stretch& s) {
  if (s.from == s.to) {
    if (p.eraseAt[s.row - 1]) p.Erase(s.row);
    return;
  }
  const ScreenCell* have = p.shown.cells[s.row - 1];
  for (int c = s.from - 1; c < s.to - 1; ++c) {
    if (Same(want[c], have[c])) continue;
    p.MoveTo(c + 1, s.row);
    p.Put(Spaced(p, want, c, ScreenColumns), c + 1, s.row);
  }
}

// A seed of the tour: colour by colour in the order of `pal`, each erase
// just before the first stretch that reaches its column, as the writes
// would make it.
std::vector<int> ColourSeed(const std::vector<Stretch>& stretches, const Palette& pal) {
  std::vector<int> seed;
  std::vector<int> eraseOf(ScreenRows, -1);
  for (size_t i = 0; i < stretches.size(); ++i)
    if (stretches[i].from == stretches[i].to) eraseOf[size_t(stretches[i].row - 1)] = int(i);
  auto take = [&](size_t i) {
    int& erase = eraseOf[size_t(stretches[i].row - 1)];
    if (erase >= 0 && stretches[i].to > stretches[size_t(erase)].from) {
      seed.push_back(erase);
      erase = -1;
    }
    seed.push_back(int(i));
  };
  for (uint8_t colour : pal.colours)
    for (size_t i = 0; i < stretches.size(); ++i)
      if (stretches[i].from < stretches[i].to && stretches[i].colour == colour) take(i);
  for (int erase : eraseOf)
    if (erase >= 0) seed.push_back(erase);
  return seed;
}

// Stretch by stretch in the cheapest order found; false where there are too many to order.
bool TourCells(Painter& p, const ScreenCell (*want)[ScreenColumns], int rows, int end, int leave) {
  Palette pal;
  FindColours(p, want, rows, pal);
  std::vector<Stretch> stretches = Stretches(p, want, rows, pal);
  if (stretches.empty()) return true;
  // Seeds: colour by colour, the most used last, and in the order that
  // costs least in colour changes and in jumps between the colours.
  std::vector<std::vector<int>> seeds;
  int column = p.CursorKnown() ? p.shown.column : 0, cursor = (p.shown.row - 1) * ScreenColumns + column - 1;
  for (bool cheapest : {false, true}) {
    Palette sorted = pal;
    if (cheapest) CheapestOrder(sorted, p.shown.attr, column ? cursor : 0, end);
    else SortColours(sorted, p.shown.attr);
    seeds.push_back(ColourSeed(stretches, sorted));
  }
  TourEnds ends{column, p.shown.row, p.shown.attr, end % ScreenColumns + 1, end / ScreenColumns + 1, leave};
  std::vector<int> order = TourOrder(stretches, ends, seeds);
  for (int i : order) PaintStretch(p, want[stretches[size_t(i)].row - 1], stretches[size_t(i)]);
  return !order.empty();
}

// Every changed cell, in the order given (row by row where there are too
// many stretches to order); end: where the cursor goes after; leave: the
// colour best left in force (-1: any).
void Cells(Painter& p, const ScreenCell (*want)[ScreenColumns], int rows, Order order, int end, int leave) {
  if (order == Order::Tour && TourCells(p, want, rows, end, leave)) return;
  bool lastColumn[ScreenRows] = {};
  for (int r = 1; r <= rows; ++r) lastColumn[r - 1] = DiffRow(p, want[r - 1], r);
  for (int r = 1; r <= rows; ++r) {
    if (!lastColumn[r - 1] || Same(want[r - 1][ScreenColumns - 1], p.shown.cells[r - 1][ScreenColumns - 1]))
      continue;
    p.MoveTo(ScreenColumns, r);
    p.Put(want[r - 1][ScreenColumns - 1], ScreenColumns, r);
  }
}

// The colour of most of the letters the frame writes; -1 where it writes none.
int LeadingColour(const TerminalFrame& shown, const ScreenCell (*want)[ScreenColumns], int rows) {
  int count[256] = {}, best = -1;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < ScreenColumns; ++c)
      if (want[r][c].ch != ' ' && !Same(want[r][c], shown.cells[r][c])) ++count[want[r][c].attr];
  for (int a = 0; a < 256; ++a)
    if (count[a] && (best < 0 || count[a] > count[best])) best = a;
  return best;
}

// attrKnown: the colour in force is known though the screen is not.
void Frame(TerminalFrame& shown, const ScreenCell (*want)[ScreenColumns], int rows, int column, int row,
           bool scrolls, bool attrKnown, std::string& out);

}  // namespace

void FrameDiff(TerminalFrame& shown, const ScreenCell (*want)[ScreenColumns], int rows, int column, int row,
               bool scrolls, std::string& out) {
  if (rows < 1) return;
  if (rows > ScreenRows) rows = ScreenRows;
  if (shown.known) {
    TerminalFrame before = shown;
    std::string diff;
    Frame(shown, want, rows, column, row, scrolls, true, diff);
    // Where nearly everything changed, a repaint may be shorter; it writes
    // every character that is not a space at least.
    size_t least = 0;
    for (int r = 0; r < rows; ++r)
      for (const ScreenCell& cell : want[r]) least += cell.ch != ' ';
    if (diff.size() > least) {
      TerminalFrame fresh = before;
      fresh.known = false;
      std::string repaint;
      Frame(fresh, want, rows, column, row, false, true, repaint);
      if (repaint.size() < diff.size()) {
        shown = fresh;
        diff.swap(repaint);
      }
    }
    out += diff;
    return;
  }
  Frame(shown, want, rows, column, row, scrolls, false, out);
}

namespace {

void Frame(TerminalFrame& shown, const ScreenCell (*want)[ScreenColumns], int rows, int column, int row,
           bool scrolls, bool attrKnown, std::string& out) {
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
    // Both colours named (the terminal's own defaults never show), or the
    // colour in force where the frame is a repaint chosen as the shorter.
    uint8_t clear = static_cast<uint8_t>(look | Blank.attr);
    if (!attrKnown) shown.attr = -1;
    if (shown.attr >= 0 && SameLook(' ', clear, uint8_t(shown.attr))) clear = uint8_t(shown.attr);
    p.SetAttr(clear);
    out += ClearScreen;
    for (auto& line : shown.cells)
      for (auto& cell : line) cell = {' ', clear};
    shown.column = shown.row = 1;
    shown.known = true;
  } else if (scrolls) {
    if (int lines = BestScroll(shown, want, rows)) Scroll(p, lines, rows);
  }
  // Row by row, or stretch by stretch in the tour's order, with the erases
  // planned or without: whichever is shorter, the cursor's last move included.
  column = column < 1 ? 1 : column > ScreenColumns ? ScreenColumns : column;
  row = row < 1 ? 1 : row > rows ? rows : row;
  TerminalFrame start = shown;
  const ErasePlan plan = PlanErases(start, want, rows);
  // The terminal is best left in the colour most of the frame's letters
  // have, which the next frame likely needs too (a switch away from blink
  // or bold costs the most): half that switch counts with the frame's
  // bytes, as a guess at what the next frame saves.
  int leave = LeadingColour(start, want, rows);
  auto cost = [&](const std::string& bytes, const TerminalFrame& after) {
    return bytes.size() + (leave < 0 ? 0 : SgrChange(after.attr, uint8_t(leave)).size() / 2);
  };
  std::string best;
  size_t bestCost = 0;
  bool first = true;
  for (bool erasing : {false, true})
    for (Order order : {Order::Rows, Order::Tour}) {
      TerminalFrame tried = start;
      std::string bytes;
      Painter q{tried, bytes};
      q.want = want;
      if (erasing) Plan(q, plan, rows);
      Cells(q, want, rows, order, (row - 1) * ScreenColumns + column - 1, leave);
      FinishErases(q, rows);
      q.MoveTo(column, row);
      if (first || cost(bytes, tried) < bestCost) {
        bestCost = cost(bytes, tried);
        best.swap(bytes);
        shown = tried;
        first = false;
      }
    }
  out += best;
}

}  // namespace

void ViewStart(TerminalView& view, int columns, int rows, bool oneByteCp437) {
  view = TerminalView{};
  view.shown.oneByteCp437 = oneByteCp437;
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
