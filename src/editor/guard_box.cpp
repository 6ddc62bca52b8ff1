// The record guard's boxes: run before leaving a modified record, it
// refuses users on line on another node, otherwise asks Save or Cancel.
#include "editor/guard_box.h"

#include <string>
#include <vector>

#include "host/host.h"
#include "record/edit_state.h"
#include "record/fields.h"
#include "record/guard.h"

namespace {

// The cast to size_t needs n to be zero or more, because a negative count would turn into a huge
// length.
std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

void RefuseOnlineUser() {
  HostGotoXY(13, 10);
  HostPrint("\x01\xC9%s\xBB", Repeat('\xCD', 52).c_str());
  HostGotoXY(13, 11);
  // The string is split after \x03 because the C that follows is a hex digit and would be read as
  // part of the escape.
  HostPrint("\xBA  \x03"
            "Current User Is Online...Unable To Modify Record  \x01\xBA");
  HostGotoXY(13, 12);
  HostPrint("\xBA  \x03                  Press A Key                     \x01\xBA");
  HostGotoXY(13, 13);
  HostPrint("\xC8%s\xBC", Repeat('\xCD', 52).c_str());
  HostAwaitKey();
}

// The box spans columns 21 to 58 and rows 8 to 15. Each row is a border, 36 printed columns and a
// border, so a changed text must keep that width.
void DrawSaveBox() {
  HostGotoXY(21, 8);
  HostPrint("\x01\xC9%s\xBB", Repeat('\xCD', 36).c_str());
  for (int row : {9, 11, 14}) {
    HostGotoXY(21, row);
    HostPrint("\xBA%s\xBA", Repeat(' ', 36).c_str());
  }
  HostGotoXY(21, 10);
  HostPrint("\xBA \x13 Current Record Has Been Modified  \x01\xBA");
  HostGotoXY(21, 12);
  HostPrint("\xBA        \x06S\x07"
            "ave Current Record         \x01\xBA");
  HostGotoXY(21, 13);
  HostPrint("\xBA           \x06"
            "C\x07"
            "ancel Changes           \x01\xBA");
  HostGotoXY(21, 15);
  HostPrint("\xC8%s\xBC", Repeat('\xCD', 36).c_str());
  // The cursor waits inside the box, on its empty row, not on the frame.
  HostGotoXY(22, 14);
}

constexpr int NoticeWidth = 52;

// A list of field names cut into lines of the notice's width.
void AddNames(std::vector<std::string>& lines, const char* lead, const std::vector<const RecordField*>& fields) {
  // Without fields nothing is added, so a lead never stands in the notice without names after it.
  if (fields.empty()) return;
  std::string line = lead;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string word = std::string(fields[i]->name) + (i + 1 < fields.size() ? "," : ".");
    // A line may hold 50 characters, which is where ShowNotice cuts. After the 17 characters of
    // "Its changes kept:", a word of 32 still fits (17 + 1 + 32 = 50), while one of 33 starts a
    // new indented line.
    if (line.size() + 1 + word.size() > size_t(NoticeWidth - 2)) {
      lines.push_back(line);
      line = "  ";
    } else if (line.size() > 2) {
      line += ' ';
    }
    line += word;
  }
  // The loop stores a line only when the next word overflows it, so the last one is still pending
  // here.
  lines.push_back(line);
}

}  // namespace

void ShowNotice(const std::vector<std::string>& lines) {
  // The box grows around row 12. Two lines give 12 - 3 / 2 = 11: frame on 11, texts on 12 and 13,
  // the key prompt on 14 and the lower frame on 15.
  int row = 12 - int(lines.size() + 1) / 2;
  if (row < 2) row = 2;
  HostGotoXY(13, row);
  HostPrint("\x01\xC9%s\xBB", Repeat('\xCD', NoticeWidth).c_str());
  for (const std::string& text : lines) {
    HostGotoXY(13, ++row);
    // One space and at most 50 characters make 51, and the resize pads to 52, so the right border
    // lines up and the page beneath is covered.
    std::string cell = " " + text.substr(0, NoticeWidth - 2);
    cell.resize(size_t(NoticeWidth), ' ');
    HostPrint("\xBA\x03%s\x01\xBA", cell.c_str());
  }
  HostGotoXY(13, ++row);
  HostPrint("\xBA\x03%-52s\x01\xBA", "                    Press A Key");
  HostGotoXY(13, ++row);
  HostPrint("\xC8%s\xBC", Repeat('\xCD', NoticeWidth).c_str());
  HostAwaitKey();
}

namespace {

void TellSave(const SaveResult& r) {
  std::vector<std::string> lines;
  switch (r.outcome) {
    case SaveOutcome::Stored:
    case SaveOutcome::Refused: return;  // the host has told why
    case SaveOutcome::Merged:
      // A merge in which no field has to be named ends silently, like a plain store.
      if (r.kept.empty() && r.replaced.empty()) return;
      lines.push_back("Another writer changed this record meanwhile.");
      lines.push_back("Your changes were saved onto it as it is now.");
      AddNames(lines, "Its changes kept:", r.kept);
      AddNames(lines, "Changed by both, yours saved:", r.replaced);
      break;
    case SaveOutcome::OtherUser:
      lines.push_back("Another user now stands in this record:");
      lines.push_back("nothing was saved.");
      break;
    case SaveOutcome::Deleted:
      lines.push_back("This user was deleted meanwhile:");
      lines.push_back("nothing was saved.");
      break;
    case SaveOutcome::Gone:
      lines.push_back("This record is no longer in the user base:");
      lines.push_back("nothing was saved.");
      break;
    case SaveOutcome::Above:
      lines.push_back("This user's level is above your own:");
      lines.push_back("nothing was saved.");
      break;
    case SaveOutcome::Raises:
      lines.push_back("A level or flag above your own was given:");
      lines.push_back("nothing was saved.");
      break;
  }
  ShowNotice(lines);
}

}  // namespace

void GuardRecord() {
  if (GuardRefuses()) {
    RefuseOnlineUser();
    return;
  }
  DrawSaveBox();
  // Any key but S or s counts as Cancel, as no set of valid keys is enforced here.
  char key = HostWaitKey();
  // Cleared for both answers, so that the same edits are not offered for saving a second time.
  RecordModified = false;
  if (key == 'S' || key == 's') TellSave(StoreEditRecord());
}
