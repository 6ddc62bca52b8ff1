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

struct Tour {
  const std::vector<Stretch>& s;
  int n;
  int startColumn, startRow, startAttr, endColumn, endRow;
  int colourOf[256];
  std::vector<uint8_t> colours;
  std::vector<int> change;  // bytes of the colour change from colour i (n: the one in force) to j

  // Where the cursor stands after stretch i: past the last column it is not known.
  int EndColumn(int i) const { return s[size_t(i)].to > ScreenColumns ? 0 : s[size_t(i)].to; }

  // The bytes between stretch i (-1: the start) and stretch j (-1: the end).
  int Edge(int i, int j) const {
    int fc = i < 0 ? startColumn : EndColumn(i), fr = i < 0 ? startRow : s[size_t(i)].row;
    if (j < 0) return MoveBytes(fc, fr, endColumn, endRow);
    const Stretch& to = s[size_t(j)];
    int from = i < 0 ? int(colours.size()) : colourOf[s[size_t(i)].colour];
    return MoveBytes(fc, fr, to.from, to.row) + change[size_t(from) * colours.size() + size_t(colourOf[to.colour])];
  }
};

void SetUp(Tour& t) {
  std::fill(t.colourOf, t.colourOf + 256, -1);
  for (const Stretch& x : t.s)
    if (t.colourOf[x.colour] < 0) {
      t.colourOf[x.colour] = int(t.colours.size());
      t.colours.push_back(x.colour);
    }
  size_t k = t.colours.size();
  t.change.assign((k + 1) * k, 0);
  for (size_t i = 0; i <= k; ++i)
    for (size_t j = 0; j < k; ++j)
      t.change[i * k + j] = int(SgrChange(i < k ? t.colours[i] : t.startAttr, t.colours[j]).size());
}

// Nearest first: from where the cursor stands, the stretch that is cheapest to reach next.
std::vector<int> Nearest(const Tour& t) {
  std::vector<int> order;
  std::vector<bool> taken(size_t(t.n), false);
  int at = -1;
  for (int k = 0; k < t.n; ++k) {
    int best = -1, bestCost = 0;
    for (int j = 0; j < t.n; ++j) {
      if (taken[size_t(j)]) continue;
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

// One pass of moving a run of one to three stretches elsewhere in the
// order where that saves bytes; true when something moved.
bool MoveRuns(const Tour& t, std::vector<int>& order) {
  bool moved = false;
  int n = int(order.size());
  auto at = [&](int k) { return k < 0 || k >= n ? -1 : order[size_t(k)]; };
  for (int len = 1; len <= 3; ++len)
    for (int a = 0; a + len <= n; ++a) {
      int b = a + len - 1;  // the run is order[a..b]
      int out = t.Edge(at(a - 1), at(a)) + t.Edge(at(b), at(b + 1)) - t.Edge(at(a - 1), at(b + 1));
      int bestGain = 0, bestAfter = 0;
      // Put back between order[k] and order[k+1], k outside the run.
      for (int k = -1; k < n; ++k) {
        if (k >= a - 1 && k <= b) continue;
        int in = t.Edge(at(k), at(a)) + t.Edge(at(b), at(k + 1)) - t.Edge(at(k), at(k + 1));
        if (out - in > bestGain) {
          bestGain = out - in;
          bestAfter = k;
        }
      }
      if (bestGain <= 0) continue;
      std::vector<int> run(order.begin() + a, order.begin() + b + 1);
      order.erase(order.begin() + a, order.begin() + b + 1);
      int k = bestAfter > b ? bestAfter - len : bestAfter;
      order.insert(order.begin() + (k + 1), run.begin(), run.end());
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

std::vector<int> TourOrder(const std::vector<Stretch>& stretches, int column, int row, int attr, int endColumn,
                           int endRow, const std::vector<std::vector<int>>& seeds) {
  int n = int(stretches.size());
  if (n == 0 || n > MostStretches) return {};
  Tour t{stretches, n, column, row, attr, endColumn, endRow, {}, {}, {}};
  SetUp(t);
  std::vector<int> best;
  int bestCost = 0;
  auto consider = [&](std::vector<int> order) {
    for (int pass = 0; pass < 6 && MoveRuns(t, order); ++pass) {
    }
    int cost = Cost(t, order);
    if (best.empty() || cost < bestCost) {
      best.swap(order);
      bestCost = cost;
    }
  };
  consider(Nearest(t));
  for (const std::vector<int>& seed : seeds)
    if (int(seed.size()) == n) consider(seed);
  return best;
}
