// The fields of the three record pages, one row each: where its marker
// stands, what Enter does with it and the box it opens. A field's number is
// its place among the rows of its page, so the pages' field counts and
// marker cells come from here.
#pragma once
#include <cstddef>
#include <cstdint>

enum ActionKind {
  ActText,      // text box on the field's bytes
  ActNumber,    // number box through NumberText
  ActDate,      // date box
  ActTime,      // time box
  ActFlags,     // flag panel on a 32-bit set
  ActChoice,    // numbered pick list
  ActToggle,    // one UserFlags bit
  ActCycle,     // login check: No, Yes, Ask
  ActRipFlip,   // RIP font: bit 0 inverted
  ActProtocol,  // one upper-cased character
  ActPassword,  // typed into an empty, masked box
};

enum NumberKind { NumU8, NumU16, NumI16, NumU32, NumI32 };

struct PageField {
  int page;
  int markerColumn, markerRow;  // the cell of the '>' marker
  int valueColumn;              // where the field's value begins on its row
  ActionKind kind;
  size_t offset, size;     // the field's bytes in UserRecord
  int column, row, width;  // the box (or panel, pick list, toggled cell)
  const char* title;
  int mode;       // line-editor mode of text boxes; NumberKind of numbers
  uint32_t mask;  // UserFlags bit of a toggle
};

extern const PageField PageFields[];
extern const size_t PageFieldRows;

// Field n (from 1) of the page, or null.
const PageField* FindPageField(int page, int field);
int PageFieldCount(int page);  // 31, 38, 16
