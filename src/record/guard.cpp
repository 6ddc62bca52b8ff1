#include "record/guard.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "host/host.h"
#include "record/datafile.h"

namespace {

constexpr size_t OnlineEntrySize = 64;

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Entry n of ONLINE.PRO whole, or false when the file ends before it.
bool ReadOnlineEntry(int handle, size_t n, char (&entry)[OnlineEntrySize]) {
  size_t got = 0;
  while (got < OnlineEntrySize) {
    ssize_t r = pread(handle, entry + got, OnlineEntrySize - got, off_t(n * OnlineEntrySize + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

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

// Only the letters A-Z fold: names are compared as the BBS's own texts are,
// whatever the machine's locale says about bytes above 0x7F.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool IsUserOnline() {
  std::string name = FieldText(EditRecord.Name);
  if (name.empty()) return false;
  std::string file = SystemPath + "ONLINE.PRO";
  int handle = OpenDataFile(file.c_str(), ReadShared);
  if (handle == 0) return false;  // no list: nobody is on line
  bool online = false;
  char entry[OnlineEntrySize];
  for (size_t n = 0; n < HostNumNodes() && !online; ++n) {
    if (!ReadOnlineEntry(handle, n, entry)) break;
    // The host may fill an entry's name to its end without a terminator.
    online = SameText(std::string_view(entry, strnlen(entry, OnlineEntrySize)), name);
  }
  CloseDataFile(handle);
  return online;
}

void GuardRecord() {
  bool own = EditRecord.RecordNo == CurrentUser.RecordNo;
  if (IsUserOnline() && !own) {
    // His node would overwrite our change when he logs off.
    RefuseOnlineUser();
    return;
  }
  DrawSaveBox();
  char key = HostWaitKey();
  RecordModified = false;
  if (key != 'S' && key != 's') return;
  HostWriteUser(EditRecord);
  if (own) {
    std::memcpy(&CurrentUser, &EditRecord, UserRecordSize);
    HostUserChanged();
  }
}
