#include "record/guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "formats/online.h"
#include "host/host.h"
#include "record/cap.h"
#include "record/datafile.h"
#include "record/edit_state.h"
#include "record/fields.h"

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
bool listed;  // the last read found a list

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

namespace {

bool NameInList(std::string_view name) {
  if (name.empty()) return false;
  for (size_t at = 0; at < online.bytes.size(); at += OnlineEntrySize) {
    // The host may fill an entry's name to its end without a terminator.
    const char* entry = online.bytes.data() + at;
    if (SameText(std::string_view(entry, strnlen(entry, OnlineEntrySize)), name)) return true;
  }
  return false;
}

}  // namespace

bool IsUserOnline() {
  if (EditRecord.Name[0] == 0) return false;  // nobody to look for: no need to read the list
  RefreshOnlineList();
  return IsUserOnlineAsRead(EditRecord);
}

bool GuardRefuses() {
  bool own = EditRecord.RecordNo == CurrentUser.RecordNo;
  // His node would overwrite our change when he logs off.
  return IsUserOnline() && !own;
}

void RefreshOnlineList() {
  std::string path = SystemPath + "ONLINE.PRO";
  uint16_t nodes = HostNumNodes();
  if (!Reusable(path, nodes)) listed = ReadOnlineList(path, nodes);
}

bool IsUserOnlineAsRead(const UserRecord& record) {
  // The name within its field's bytes, without a copy: a pass asks this of every record.
  return listed && NameInList(std::string_view(record.Name, strnlen(record.Name, sizeof record.Name)));
}

namespace {

struct Save {
  SaveResult result;
  bool reached = false;  // the record was there to be read
  UserRecord stored;
};

// A flag set merges bit by bit: the bits the sysop switched, over the
// other writer's set.
void MergeFlags(UserRecord& now, const UserRecord& loaded, const RecordField& f, Save& save) {
  uint32_t n = LoadField<uint32_t>(reinterpret_cast<const char*>(&now) + f.offset);
  uint32_t l = LoadField<uint32_t>(reinterpret_cast<const char*>(&loaded) + f.offset);
  uint32_t e = LoadField<uint32_t>(reinterpret_cast<const char*>(&EditRecord) + f.offset);
  uint32_t mine = e ^ l, theirs = n ^ l;
  if (theirs & ~mine) save.result.kept.push_back(&f);
  if (theirs & mine & (n ^ e)) save.result.replaced.push_back(&f);
  StoreField<uint32_t>(reinterpret_cast<char*>(&now) + f.offset, (n & ~mine) | (e & mine));
}

void MergeInto(UserRecord& now, const UserRecord& loaded, Save& save) {
  for (size_t i = 0; i < RecordFieldCount; ++i) {
    const RecordField& f = RecordFields[i];
    if (f.offset == offsetof(UserRecord, RecordNo)) continue;  // both carry the record's place
    if (f.kind == FieldKind::Flags) {
      MergeFlags(now, loaded, f, save);
      continue;
    }
    bool mine = FieldDiffers(EditRecord, loaded, f), theirs = FieldDiffers(now, loaded, f);
    if (theirs && !mine) save.result.kept.push_back(&f);
    if (theirs && mine && FieldDiffers(now, EditRecord, f)) save.result.replaced.push_back(&f);
    if (mine)
      std::memcpy(reinterpret_cast<char*>(&now) + f.offset, reinterpret_cast<const char*>(&EditRecord) + f.offset,
                  f.size);
  }
}

bool SaveChange(UserRecord& now, void* context) {
  Save& save = *static_cast<Save*>(context);
  save.reached = true;
  int32_t number = now.RecordNo;
  bool known = LoadedValid && LoadedRecord.RecordNo == number;
  // Asked of the record under its lock: another writer may have raised him since.
  if (AboveCaller(now) || GivesAboveCaller(known ? LoadedRecord : now, EditRecord)) {
    save.result.outcome = AboveCaller(now) ? SaveOutcome::Above : SaveOutcome::Raises;
    return false;
  }
  if (!known || std::memcmp(&now, &LoadedRecord, UserRecordSize) == 0) {
    now = EditRecord;
    now.RecordNo = number;
    save.result.outcome = SaveOutcome::Stored;
  } else if (!SameText(FieldText(now.Name), FieldText(LoadedRecord.Name))) {
    save.result.outcome = SaveOutcome::OtherUser;
    return false;
  } else if ((now.UserFlags & UfDeleted) && !(LoadedRecord.UserFlags & UfDeleted) &&
             !(EditRecord.UserFlags & UfDeleted)) {
    save.result.outcome = SaveOutcome::Deleted;
    return false;
  } else {
    MergeInto(now, LoadedRecord, save);
    save.result.outcome = SaveOutcome::Merged;
  }
  save.stored = now;
  return true;
}

}  // namespace

SaveResult StoreEditRecord() {
  Save save;
  int32_t number = EditRecord.RecordNo;
  HostCountUsers();
  if (number < 0 || number >= NumUsers) {
    save.result.outcome = SaveOutcome::Gone;
    return save.result;
  }
  HostBeginEntry(RecordValidated ? "validate" : "save");
  bool ok = HostUpdateUser(number, SaveChange, &save);
  HostEndEntry();
  if (!ok) {
    save.result.outcome = SaveOutcome::Refused;
    return save.result;
  }
  if (!save.reached) {
    save.result = SaveResult{};
    save.result.outcome = SaveOutcome::Gone;
    return save.result;
  }
  if (save.result.outcome != SaveOutcome::Stored && save.result.outcome != SaveOutcome::Merged) return save.result;
  EditRecord = save.stored;
  LoadedRecord = save.stored;
  LoadedValid = true;
  if (EditRecord.RecordNo == CurrentUser.RecordNo) {
    std::memcpy(&CurrentUser, &EditRecord, UserRecordSize);
    HostUserChanged();
  }
  return save.result;
}
