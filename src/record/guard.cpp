#include "record/guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <cerrno>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "host/host.h"
#include "record/datafile.h"

namespace {

constexpr size_t OnlineEntrySize = 64;

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// What the last read of ONLINE.PRO found, and how the file looked then. A
// global change asks for every record; reusing a read made a moment ago
// while the file has not changed keeps that pass cheap, and every answer
// stays fresh. The reuse is short, so that a node holding the list (busy) is
// still waited for by the next page drawn.
struct OnlineList {
  bool valid = false;  // the file's times would show any later write
  std::string path;
  uint16_t nodes = 0;
  struct stat seen {};
  timespec readAt{};
  std::string bytes;  // the first `nodes` entries as far as the file holds them
};
OnlineList online;

constexpr long long ReuseNanoseconds = 100'000'000;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

timespec Now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool ReadRecently(const timespec& now) {
  long long age = (now.tv_sec - online.readAt.tv_sec) * 1'000'000'000LL +
                  (now.tv_nsec - online.readAt.tv_nsec);
  return age >= 0 && age < ReuseNanoseconds;
}

bool Reusable(const std::string& path, uint16_t nodes) {
  if (!online.valid || online.path != path || online.nodes != nodes || !ReadRecently(Now()))
    return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && SameFile(st, online.seen);
}

// Reads the entries under the shared lock; false when there is no list.
bool ReadOnlineList(const std::string& path, uint16_t nodes) {
  online.valid = false;
  int handle = OpenDataFile(path.c_str(), ReadShared);
  if (handle == 0) return false;
  // The time before the file's times are taken: the file counts as settled
  // only if it was so already when we looked at it.
  timespec before = Now();
  struct stat st {};
  bool known = fstat(handle, &st) == 0;
  online.bytes.assign(size_t(nodes) * OnlineEntrySize, '\0');
  size_t got = 0;
  while (got < online.bytes.size()) {
    ssize_t r = pread(handle, online.bytes.data() + got, online.bytes.size() - got, off_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  online.bytes.resize(got - got % OnlineEntrySize);  // a short last entry ends the scan
  CloseDataFile(handle);
  online.path = path;
  online.nodes = nodes;
  online.seen = st;
  online.readAt = before;
  online.valid = known && TimesSettled(st, before);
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
  std::string path = SystemPath + "ONLINE.PRO";
  uint16_t nodes = HostNumNodes();
  if (!Reusable(path, nodes) && !ReadOnlineList(path, nodes)) return false;  // no list: nobody is on line
  for (size_t at = 0; at < online.bytes.size(); at += OnlineEntrySize) {
    // The host may fill an entry's name to its end without a terminator.
    const char* entry = online.bytes.data() + at;
    if (SameText(std::string_view(entry, strnlen(entry, OnlineEntrySize)), name)) return true;
  }
  return false;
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
