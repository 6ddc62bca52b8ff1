#include "record/guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "formats/online.h"
#include "host/host.h"
#include "record/datafile.h"
#include "record/edit_state.h"

namespace {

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
  long long age = (now.tv_sec - online.readAt.tv_sec) * 1'000'000'000LL + (now.tv_nsec - online.readAt.tv_nsec);
  return age >= 0 && age < ReuseNanoseconds;
}

bool Reusable(const std::string& path, uint16_t nodes) {
  if (!online.valid || online.path != path || online.nodes != nodes || !ReadRecently(Now())) return false;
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
  size_t got = ReadAt(handle, online.bytes.data(), online.bytes.size(), 0);
  online.bytes.resize(got - got % OnlineEntrySize);  // a short last entry ends the scan
  CloseDataFile(handle);
  online.path = path;
  online.nodes = nodes;
  online.seen = st;
  online.readAt = before;
  online.valid = known && TimesSettled(st, before);
  return true;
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

bool GuardRefuses() {
  bool own = EditRecord.RecordNo == CurrentUser.RecordNo;
  // His node would overwrite our change when he logs off.
  return IsUserOnline() && !own;
}

void StoreEditRecord() {
  HostWriteUser(EditRecord);
  if (EditRecord.RecordNo == CurrentUser.RecordNo) {
    std::memcpy(&CurrentUser, &EditRecord, UserRecordSize);
    HostUserChanged();
  }
}
