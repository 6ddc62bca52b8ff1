#include "input/field_box.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/host.h"
#include "input/keys.h"
#include "input/line_editor.h"

// Dates and times are edited as three two-digit parts. A part is shown as
// its byte taken as a signed number where that fits two characters (-9 to
// 99); a year byte above 99 (the years from 2000 on, counted from 1900), and
// any other byte that does not fit, is shown by its last two digits, as on
// the record pages, so the work text is always eight characters. A part the
// caller does not type keeps its byte exactly; a typed year is read with the
// POSIX rule for two-digit years: 69 to 99 are 1969 to 1999, 00 to 68 are
// 2000 to 2068. Other parts are stored as typed, without a range check.

namespace {

void Repeat(char c, int n) {
  if (n > 0) HostPrint("%s", std::string(size_t(n), c).c_str());
}

int TwoDigits(uint8_t part, bool year = false) {
  int v = int8_t(part);
  return !year && v >= -9 && v <= 99 ? v : part % 100;
}

// A typed part: two digits, or a minus left in front of a typed digit.
int PartValue(const char* p) { return p[0] == '-' ? -(p[1] - '0') : (p[0] - '0') * 10 + (p[1] - '0'); }

bool IsSeparator(int pos) { return pos == 2 || pos == 5; }

// The value's byte index of each part, in the order shown.
const int DateOrder[3] = {1, 0, 2};  // month/day/year
const int TimeOrder[3] = {0, 1, 2};  // hours:minutes:seconds

uint8_t TypedYear(int twoDigits) { return uint8_t(twoDigits < 69 ? twoDigits + 100 : twoDigits); }

}  // namespace

void EditInBox(int column, int row, int width, void* value, const char* title, int kind, size_t capacity) {
  int len = int(std::strlen(title));
  bool narrow = len <= width - 2;

  HostGotoXY(column, row);
  HostPrint("\x01\xC9\xB5 \x03%s\x01 \xC6", title);
  if (narrow) Repeat('\xCD', width - len - 2);
  HostPrint("\xBB");

  HostGotoXY(column, row + 1);
  HostPrint("\xBA ");
  if (narrow) {
    HostGotoXY(column + width + 2, row + 1);
  } else {
    Repeat(' ', len + 2);  // the title is wider than the value: clear the inside
    HostGotoXY(column + len + 4, row + 1);
  }
  HostPrint(" \xBA");

  HostGotoXY(column, row + 2);
  HostPrint("\xC8");
  Repeat('\xCD', narrow ? width + 2 : len + 4);
  HostPrint("\xBC\x07");

  HostGotoXY(column + 2, row + 1);
  uint8_t* v = static_cast<uint8_t*>(value);
  if (kind == KindTime) {
    HostPrint("%02i\x03:\x07%02i\x03:\x07%02i", TwoDigits(v[0]), TwoDigits(v[1]), TwoDigits(v[2]));
    HostGotoXY(column + 2, row + 1);
    EditDateTime(v, KindTime);
  } else if (kind == KindDate) {
    HostPrint("%02i\x03/\x07%02i\x03/\x07%02i", TwoDigits(v[1]), TwoDigits(v[0]), TwoDigits(v[2], true));
    HostGotoXY(column + 2, row + 1);
    EditDateTime(v, KindDate);
  } else {
    EditLine(static_cast<char*>(value), width, kind, capacity);
  }
}

void EditDateTime(uint8_t* value, int kind) {
  bool date = kind == KindDate;
  const int* order = date ? DateOrder : TimeOrder;
  char work[9];
  snprintf(work, sizeof work, date ? "%02d/%02d/%02d" : "%02d:%02d:%02d", TwoDigits(value[order[0]]),
           TwoDigits(value[order[1]]), TwoDigits(value[order[2]], date));
  bool typed[3] = {false, false, false};
  int pos = 0;  // 0 to 8, never on a separator

  for (;;) {
    KeyCode key = GetKey();
    if (key == KeyEnter) break;
    if (key == KeyBackspace || key == KeyLeft) {
      if (pos == 0) continue;
      HostPrint("\x1b[D");
      if (IsSeparator(--pos)) {
        HostPrint("\x1b[D");
        --pos;
      }
    } else if (key == KeyRight) {
      if (pos >= 7) continue;
      if (IsSeparator(++pos)) {
        HostPrint("\x1b[C");
        ++pos;
      }
      HostPrint("\x1b[C");
    } else if (key >= '0' && key <= '9') {
      if (pos == 8) continue;
      HostPrint("%c", char(key));
      work[pos] = char(key);
      typed[pos / 3] = true;
      if (IsSeparator(++pos)) {
        HostPrint("\x1b[C");
        ++pos;
      }
    }
  }

  for (int part = 0; part < 3; ++part) {
    if (!typed[part]) continue;  // untouched: the stored byte stays, above 99 too
    int n = PartValue(work + part * 3);
    value[order[part]] = date && part == 2 ? TypedYear(n) : uint8_t(n);
  }
  // 00/00/00 is the empty date (no expiry, never called), not a day of 2000.
  if (date && typed[2] && PartValue(work + 6) == 0 && value[0] == 0 && value[1] == 0) value[2] = 0;
}
