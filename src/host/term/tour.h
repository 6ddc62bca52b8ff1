// The order in which a frame writes its stretches of changed cells: the one
// that costs the fewest bytes in cursor moves and colour changes, as far as
// a nearest-first tour improved by moving stretches within it finds it.
// Pure: no screen, no terminal; the renderer paints in the order it gives.
#pragma once
#include <cstdint>
#include <vector>

// Cells on one row to write in one colour: columns from..to-1, from 1.
// One of no cells (from == to) is an erase of the row from `from` on,
// which leaves the cursor there.
struct Stretch {
  int row = 0, from = 0, to = 0;
  uint8_t colour = 0;
};

// Bytes of the shortest move the renderer makes from one cell to another
// without writing cells on the way (columns and rows from 1; fromColumn 0:
// the cursor is not known).
int MoveBytes(int fromColumn, int fromRow, int toColumn, int toRow);

// The stretches' indices in the order to write them, from the cursor and
// the colour in force at the start to the cursor's place at the end, best
// left in colour `leave`, which the next frame likely needs (half the
// switch to it counts). seeds: orders to start from besides the
// nearest-first one (each of them every index once). Empty where there are
// too many to order.
struct TourEnds {
  int column = 0, row = 0;  // the cursor at the start (column 0: not known)
  int attr = -1;            // the colour in force at the start (-1: not known)
  int endColumn = 1, endRow = 1;
  int leave = -1;  // -1: any
};
std::vector<int> TourOrder(const std::vector<Stretch>& stretches, const TourEnds& ends,
                           const std::vector<std::vector<int>>& seeds = {});
