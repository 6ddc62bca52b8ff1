// The record guard's boxes: run before leaving a modified record, it
// refuses users on line on another node, otherwise asks Save or Cancel.
#include "editor/guard_box.h"

#include <string>

#include "host/host.h"
#include "record/edit_state.h"
#include "record/guard.h"

namespace {

std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

void RefuseOnlineUser() {
  HostGotoXY(13, 10);
  HostPrint("\x01\xC9%s\xBB", Repeat('\xCD', 52).c_str());
  HostGotoXY(13, 11);
  HostPrint("\xBA  \x03"
            "Current User Is Online...Unable To Modify Record  \x01\xBA");
  HostGotoXY(13, 12);
  HostPrint("\xBA  \x03                  Press A Key                     \x01\xBA");
  HostGotoXY(13, 13);
  HostPrint("\xC8%s\xBC", Repeat('\xCD', 52).c_str());
  HostAwaitKey();
}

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
}

}  // namespace

void GuardRecord() {
  if (GuardRefuses()) {
    RefuseOnlineUser();
    return;
  }
  DrawSaveBox();
  char key = HostWaitKey();
  RecordModified = false;
  if (key == 'S' || key == 's') StoreEditRecord();
}
