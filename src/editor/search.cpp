// Finding users: text search, search again, jump, first and last record, and
// the paged user list. Every record looked at is read into EditRecord.
#include "editor/search.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "host/host.h"
#include "input/field_box.h"
#include "input/line_editor.h"
#include "record/edit_state.h"
#include "record/fields.h"
#include "record/find.h"

namespace {

constexpr int ListRows = 17;

// From record `from` to the last one, stopping on the first match; without
// a match the last record read stays shown. Records are read a chunk at a
// time and tested where they lie.
bool lastRead;  // the scan's last read succeeded

void ScanFrom(int from) {
  static UserRecord chunk[HostReadChunk];
  FoldedText pattern = SearchPattern(SearchText);
  bool scanned = false;
  for (int i = from; i <= int(NumUsers) - 1;) {
    scanned = true;
    int32_t got = HostReadUsers(i, HostReadChunk, chunk);
    if (got <= 0) {
      // The record could not be read (the base shrank): one at a time, as
      // SearchRecord reads and tests it.
      if (SearchRecord(i)) break;
      ++i;
      continue;
    }
    int32_t k = 0;
    while (k < got - 1 && !RecordHoldsText(chunk[k], pattern)) ++k;
    bool found = k < got - 1 || RecordHoldsText(chunk[k], pattern);
    EditRecord = chunk[k];
    CurrentRecord = static_cast<int16_t>(i + k);
    lastRead = true;
    if (found) break;
    i += got;
  }
  // The record shown is the one the scan stopped on: its copy is kept for the save.
  if (scanned) KeepLoadedRecord(lastRead);
}

// A frame row of the list: its four columns of line characters and the joints between them.
// One frame line of the list in colour 7: runs of 9, 7, 37 and 23 line
// characters with a joint between them.
void PrintFrame(char line, char joint) {
  const int widths[4] = {9, 7, 37, 23};
  std::string out;
  for (int c = 0; c < 4; ++c) {
    if (c) out.push_back(joint);
    out.append(widths[c], line);
  }
  HostPrint("\x07%s\n", out.c_str());
}

// Draws one list page from ListTop; true when the user base ended before
// the page was full.
bool DrawListPage() {
  HostPrint("\f\x01%34sSelect User\n", "");
  PrintFrame('\xCD', '\xD1');
  HostPrint("\x03   Rec #\x07 \xB3\x03 Level\x07 \xB3\x03                Name                \x07 \xB3"
            "         \x03"
            "Alias\n");
  PrintFrame('\xC4', '\xC5');
  bool endedEarly = false;
  for (int r = 0; r < ListRows; ++r) {
    if (!ReadEditRecord(static_cast<int32_t>(ListTop + r))) {
      endedEarly = true;
      break;
    }
    HostPrint("\x01%c\x03> \x06%-5lu\x07 \xB3 \x06%-5u\x07 \xB3 \x06%-35s\x07 \xB3 \x06%-21.21s\n", 'A' + r,
              static_cast<unsigned long>(static_cast<uint32_t>(EditRecord.RecordNo) + 1),
              unsigned(EditRecord.Level), FieldText(EditRecord.Name).c_str(), FieldText(EditRecord.Alias).c_str());
  }
  PrintFrame('\xC4', '\xC1');
  HostPrint("  \x01Select \x07[\x06"
            "A\x07..\x06Q\x07]  \x01"
            "3 \x07- \x03Next Page  \x01"
            "9 \x07- \x03Page Up  \x01"
            "7 \x07- \x03"
            "First Page  \x01"
            "1 \x07- \x03Last Page\n"
            "  \x01Z \x07- \x03"
            "Abort");
  HostGotoXY(1, 1);
  if (uint32_t(NumUsers) >= ListTop + ListRows)
    HostPrint(" \x04%lu \x07to \x04%lu \x07of \x04%u", static_cast<unsigned long>(ListTop + 1),
              static_cast<unsigned long>(ListTop + ListRows), unsigned(NumUsers));
  else
    HostPrint(" \x04%lu \x07to \x04%u \x07of \x04%u", static_cast<unsigned long>(ListTop + 1), unsigned(NumUsers),
              unsigned(NumUsers));
  return endedEarly;
}

}  // namespace

int EnteredNumber(const char* text) { return int(ClampedNumber(text, 0, INT32_MAX)); }

bool SearchRecord(int i) {
  lastRead = HostReadUser(EditRecord, i);
  CurrentRecord = static_cast<int16_t>(i);
  return RecordHoldsText(EditRecord, SearchPattern(SearchText));
}

void SearchCommand() {
  SearchActive = true;
  EditInBox(18, 10, 40, SearchText, "Enter String To Search For", EditAny, sizeof SearchText);
  ScanFrom(0);
}

void SearchAgainCommand() {
  if (!SearchActive) return;
  ScanFrom(CurrentRecord + 1);
}

void JumpCommand() {
  char text[6];
  snprintf(text, sizeof text, "%u", unsigned(CurrentRecord + 1));
  EditInBox(22, 10, 5, text, "Enter Record Number To Jump To", EditDigits | EditOverwrite, sizeof text);
  // A record number is signed 16-bit: anything past 32767 is out of range
  // like a number past the last record, also in a base of more records.
  int n = EnteredNumber(text);
  bool inRange = n >= 2 && n <= NumUsers && n <= INT16_MAX;
  CurrentRecord = inRange ? static_cast<int16_t>(n - 1) : 0;
}

void FirstCommand() { CurrentRecord = 0; }

void LastCommand() { CurrentRecord = static_cast<int16_t>(NumUsers - 1); }

void UserListCommand() {
  ListTop = 0;
  for (;;) {
    bool endedEarly = DrawListPage();
    char key = HostWaitKeys("1379ABCDEFGHIJKLMNOPQZ");
    switch (key) {
      case '3':
        if (!endedEarly) ListTop += ListRows;
        break;
      case '9': ListTop = ListTop <= ListRows ? 0 : ListTop - ListRows; break;
      case '7': ListTop = 0; break;
      case '1': ListTop = NumUsers > ListRows ? NumUsers - ListRows : 0; break;
      case 'Z': return;
      default: CurrentRecord = static_cast<int16_t>(ListTop + (key - 'A')); return;
    }
  }
}
