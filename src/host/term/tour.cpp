#include "host/term/tour.h"

#include <algorithm>

#include "host/term/screen.h"
#include "host/term/sgr.h"

namespace {

// The most stretches ordered; a frame with more is painted in the plain orders.
constexpr int MostStretches = 320;

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// ESC [ n final, the 1 left out.
int RelativeBytes(int n) { return 3 + (n > 1 ? Digits(n) : 0); }

int AbsoluteBytes(int column, int row) {
  if (row == 1 && column == 1) return 3;
  if (column == 1) return 3 + Digits(row);
  return 4 + Digits(row) + Digits(column);
}

// Along a row, as the renderer's moves go: CR to the first column,
// backspaces for a short way back, CR and a move right for a long one.
int AcrossBytes(int from, int to) {
  if (from == to) return 0;
  if (to == 1) return 1;
  if (to > from) return RelativeBytes(to - from);
  return std::min({RelativeBytes(from - to), from - to, 1 + RelativeBytes(to - 1)});
}

// The bytes between any two stretches, the start and the end.
struct Tour {
  int n = 0;
  std::vector<int> edge;                        // (n + 1) x (n + 1): from i (n: the start) to j (n: the end)
  std::vector<std::vector<int>> before, after;  // each stretch's cheapest neighbours, either way
  std::vector<int> erase;                       // the erase a stretch must come after (-1: none)

  int Edge(int i, int j) const { return edge[size_t(i < 0 ? n : i) * size_t(n + 1) + size_t(j < 0 ? n : j)]; }
};

// The neighbours looked at for each stretch when moving runs about.
constexpr size_t Neighbours = 10;

Tour SetUp(const std::vector<Stretch>& s, const TourEnds& e) {
  Tour t;
  t.n = int(s.size());
  size_t n = s.size();
  int colourOf[256];
  std::fill(colourOf, colourOf + 256, -1);
  std::vector<uint8_t> colours;
  for (const Stretch& x : s)
    if (colourOf[x.colour] < 0) {
      colourOf[x.colour] = int(colours.size());
      colours.push_back(x.colour);
    }
  size_t k = colours.size();
  std::vector<int> change((k + 1) * k);  // from colour i (k: the one in force) to j
  for (size_t i = 0; i <= k; ++i)
    for (size_t j = 0; j < k; ++j)
      change[i * k + j] = int(SgrChange(i < k ? colours[i] : e.attr, colours[j]).size());
  t.edge.assign((n + 1) * (n + 1), 0);
  for (size_t i = 0; i <= n; ++i) {
    // Past the last column the cursor is not known.
    int fc = i == n ? e.column : s[i].to > ScreenColumns ? 0 : s[i].to, fr = i == n ? e.row : s[i].row;
    size_t from = i == n ? k : size_t(colourOf[s[i].colour]);
    for (size_t j = 0; j < n; ++j) {
      int move = MoveBytes(fc, fr, s[j].from, s[j].row), gap = s[j].from - fc;
      // A short gap on the row is written over, as a rule.
      if (fc > 0 && s[j].row == fr && gap > 0 && gap < move) move = gap;
      t.edge[i * (n + 1) + j] = move + change[from * k + size_t(colourOf[s[j].colour])];
    }
    int leave = i == n || e.leave < 0 ? 0 : int(SgrChange(s[i].colour, uint8_t(e.leave)).size()) / 2;
    t.edge[i * (n + 1) + n] = MoveBytes(fc, fr, e.endColumn, e.endRow) + leave;
  }
  // A row's erase goes before the writes that reach its column.
  t.erase.assign(n, -1);
  for (size_t x = 0; x < n; ++x)
    if (s[x].from == s[x].to)
      for (size_t i = 0; i < n; ++i)
        if (i != x && s[i].row == s[x].row && s[i].to > s[x].from) t.erase[i] = int(x);
  t.before.resize(n);
  t.after.resize(n);
  std::vector<int> all(n);
  for (size_t i = 0; i < n; ++i) {
    auto nearest = [&](std::vector<int>& out, auto cost) {
      for (size_t j = 0; j < n; ++j) all[j] = int(j);
      size_t m = std::min(Neighbours + 1, n);
      std::partial_sort(all.begin(), all.begin() + long(m), all.end(),
                        [&](int a, int b) { return cost(a) < cost(b); });
      for (size_t j = 0; j < m; ++j)
        if (all[j] != int(i)) out.push_back(all[j]);
    };
    nearest(t.after[i], [&](int j) { return t.Edge(int(i), j); });
    nearest(t.before[i], [&](int j) { return t.Edge(j, int(i)); });
  }
  return t;
}

// Nearest first: from where the cursor stands, the stretch that is cheapest to reach next.
std::vector<int> Nearest(const Tour& t) {
  std::vector<int> order;
  std::vector<bool> taken(size_t(t.n), false);
  int at = -1;
  for (int k = 0; k < t.n; ++k) {
    int best = -1, bestCost = 0;
    for (int j = 0; j < t.n; ++j) {
      if (taken[size_t(j)] || (t.erase[size_t(j)] >= 0 && !taken[size_t(t.erase[size_t(j)])])) continue;
      int cost = t.Edge(at, j);
      if (best < 0 || cost < bestCost) {
        best = j;
        bestCost = cost;
      }
    }
    taken[size_t(best)] = true;
    order.push_back(best);
    at = best;
  }
  return order;
}

// Every erase before the writes that reach its column; place: each stretch's place in the order.
bool ErasesFirst(const Tour& t, const std::vector<int>& place) {
  for (size_t i = 0; i < t.erase.size(); ++i)
    if (t.erase[i] >= 0 && place[size_t(t.erase[i])] > place[i]) return false;
  return true;
}

// One pass of moving a run of one to three stretches elsewhere in the
// order, next to one of its first stretch's cheapest neighbours before it
// or its last one's after it, where that saves bytes and keeps every erase
// before the writes it must precede; true when something moved.
bool MoveRuns(const Tour& t, std::vector<int>& order) {
  bool moved = false;
  int n = int(order.size());
  std::vector<int> place(order.size());
  auto placeAll = [&] {
    for (int k = 0; k < n; ++k) place[size_t(order[size_t(k)])] = k;
  };
  placeAll();
  auto at = [&](int k) { return k < 0 || k >= n ? -1 : order[size_t(k)]; };
  for (int len = 1; len <= 3; ++len)
    for (int a = 0; a + len <= n; ++a) {
      int b = a + len - 1;  // the run is order[a..b]
      int out = t.Edge(at(a - 1), at(a)) + t.Edge(at(b), at(b + 1)) - t.Edge(at(a - 1), at(b + 1));
      int bestGain = 0, bestAfter = 0;
      // Put back between order[k] and order[k+1], k outside the run.
      auto tryAfter = [&](int k) {
        if (k >= a - 1 && k <= b) return;
        int in = t.Edge(at(k), at(a)) + t.Edge(at(b), at(k + 1)) - t.Edge(at(k), at(k + 1));
        if (out - in > bestGain) {
          bestGain = out - in;
          bestAfter = k;
        }
      };
      tryAfter(-1);
      tryAfter(n - 1);
      for (int x : t.before[size_t(order[size_t(a)])]) tryAfter(place[size_t(x)]);
      for (int x : t.after[size_t(order[size_t(b)])]) tryAfter(place[size_t(x)] - 1);
      if (bestGain <= 0) continue;
      std::vector<int> before = order, run(order.begin() + a, order.begin() + b + 1);
      order.erase(order.begin() + a, order.begin() + b + 1);
      int k = bestAfter > b ? bestAfter - len : bestAfter;
      order.insert(order.begin() + (k + 1), run.begin(), run.end());
      placeAll();
      if (!ErasesFirst(t, place)) {
        order.swap(before);
        placeAll();
        continue;
      }
      moved = true;
    }
  return moved;
}

int Cost(const Tour& t, const std::vector<int>& order) {
  int cost = 0, at = -1;
  for (int i : order) {
    cost += t.Edge(at, i);
    at = i;
  }
  return cost + t.Edge(at, -1);
}

}  // namespace

int MoveBytes(int fromColumn, int fromRow, int toColumn, int toRow) {
  if (fromColumn == toColumn && fromRow == toRow) return 0;
  int best = AbsoluteBytes(toColumn, toRow);
  if (fromColumn <= 0) return best;
  int dr = toRow - fromRow;
  best = std::min(best, (dr ? RelativeBytes(dr > 0 ? dr : -dr) : 0) + AcrossBytes(fromColumn, toColumn));
  // CR and line feeds (line feeds only after CR: see the renderer).
  if (dr > 0) best = std::min(best, (fromColumn == 1 ? 0 : 1) + dr + AcrossBytes(1, toColumn));
  return best;
}

std::vector<int> TourOrder(const std::vector<Stretch>& stretches, const TourEnds& ends,
                           const std::vector<std::vector<int>>& seeds) {
  int n = int(stretches.size());
  if (n == 0 || n > MostStretches) return {};
  Tour t = SetUp(stretches, ends);
  // The cheapest start is the one improved.
  std::vector<int> best = Nearest(t);
  int bestCost = Cost(t, best);
  for (const std::vector<int>& seed : seeds)
    if (int(seed.size()) == n && Cost(t, seed) < bestCost) {
      best = seed;
      bestCost = Cost(t, seed);
    }
  for (int pass = 0; pass < 8 && MoveRuns(t, best); ++pass) {
  }
  return best;
}
