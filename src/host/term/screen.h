// The host's model of the caller's 80x25 screen: every cell's CP437
// character and PC attribute, and the cursor, fed by the terminal stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

struct ScreenCell {
  uint8_t ch;
  uint8_t attr;
};

struct ScreenModel {
  ScreenCell cells[ScreenRows][ScreenColumns];
  int column;  // from 1
  int row;     // from 1
  uint8_t attr;
  bool wrapPending;
  int savedColumn, savedRow;
  // escape-sequence parser state
  int state;
  std::string params;
};

extern ScreenModel Screen;

void ScreenReset();
void ScreenFeed(const char* bytes, size_t count);
// For the tests and fuzzers, which read the screen as the caller sees it
// (the frames read the cells): characters of a row (80 of them) or of a
// stretch of it, a cell's attribute, the whole screen as 25 lines.
std::string ScreenRowText(int row);
std::string ScreenText(int column, int row, int length);
uint8_t ScreenAttr(int column, int row);
std::string ScreenDump();
