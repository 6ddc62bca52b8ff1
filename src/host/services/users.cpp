// The host's user-record operations over the user base, and the journal
// entry every store goes into.
#include <string>

#include "host/host.h"
#include "host/services/services.h"
#include "host/store/journal.h"
#include "host/store/userbase.h"

namespace {

JournalWriter entry;
bool entryOpen;    // between HostBeginEntry and HostEndEntry
JournalInfo note;  // who makes this run's entries (the Unix user looked up for the first)

// Waits for Enter: the caller's next step draws the page again, which
// would wipe the notice before the sysop could read it.
void StoreNotice(int32_t number, const std::string& why) {
  HostPrint("\n\x04The user record %d could not be stored: %s\n\x07Press [\x01"
            "Enter\x07] to continue.\t",
            number + 1, why.c_str());
}

void ReadOnlyNotice() {
  HostPrint("\n\x04The user base is open for reading only: nothing was stored.\n\x07Press [\x01"
            "Enter\x07] to continue.\t");
}

// A store outside HostBeginEntry / HostEndEntry is an entry of its own.
struct EntryScope {
  bool own;
  explicit EntryScope(const char* command = "store") : own(!entryOpen) {
    if (own) HostBeginEntry(command);
  }
  ~EntryScope() {
    if (own) HostEndEntry();
  }
};

bool CopyWhole(UserRecord& record, void* context) {
  const UserRecord& from = *static_cast<const UserRecord*>(context);
  int32_t number = record.RecordNo;
  record = from;
  record.RecordNo = number;
  return true;
}

struct HostChange {
  HostRecordChange change;
  void* context;
};

bool CallChange(UserRecord& record, int32_t, void* context) {
  auto* c = static_cast<HostChange*>(context);
  return c->change(record, c->context);
}

}  // namespace

bool HostReadUser(UserRecord& buffer, int32_t number) {
  if (number < 0 || number >= NumUsers || !UserBaseRead(buffer, number)) return false;
  // The record is stored back at its RecordNo: a user base written by another
  // program with a stale number there must not send an edit onto another user.
  buffer.RecordNo = number;
  return true;
}

int32_t HostReadUsers(int32_t first, int32_t count, UserRecord* out) {
  if (first < 0 || count <= 0 || first >= NumUsers) return 0;
  if (count > NumUsers - first) count = NumUsers - first;
  int32_t got = UserBaseReadMany(out, first, count);
  for (int32_t i = 0; i < got; ++i) out[i].RecordNo = first + i;  // as HostReadUser numbers them
  return got;
}

void HostWriteUser(const UserRecord& buffer) {
  int32_t number = buffer.RecordNo;
  if (number < 0 || number > NumUsers) return;
  if (number == NumUsers) {
    UserRecord added = buffer;
    HostAppendUser(added);
    return;
  }
  HostUpdateUser(number, CopyWhole, const_cast<UserRecord*>(&buffer));
}

int32_t HostUpdateUsers(int32_t first, int32_t count, HostRecordChange change, void* context) {
  if (UserBaseReadOnly()) {
    ReadOnlyNotice();
    return -1;
  }
  EntryScope scope;
  HostChange c{change, context};
  int32_t stored = 0;
  std::string why = UserBaseUpdate(first, count, CallChange, &c, &entry, stored);
  if (why.empty()) return stored;
  StoreNotice(UserBaseFailedRecord(), why);
  return stored > 0 ? stored : -1;
}

bool HostUpdateUser(int32_t number, HostRecordChange change, void* context) {
  if (number < 0 || number >= NumUsers) return false;
  return HostUpdateUsers(number, 1, change, context) >= 0;
}

bool HostAppendUser(UserRecord& record) {
  if (UserBaseReadOnly()) {
    ReadOnlyNotice();
    return false;
  }
  if (UserBaseCount() >= UserBaseLimit) {
    HostPrint("\n\x04The user base is full: it holds 32767 users, as many as record numbers reach. "
              "No user was created.\n\x07Press [\x01"
              "Enter\x07] to continue.\t");
    return false;
  }
  int32_t at = static_cast<int32_t>(UserBaseCount());
  EntryScope scope("create");
  std::string why = UserBaseAppend(record, &entry);
  HostCountUsers();
  if (why.empty()) return true;
  StoreNotice(at, why);
  return false;
}

void HostCountUsers() {
  off_t count = UserBaseCount();
  NumUsers = static_cast<uint16_t>(count > UserBaseLimit ? UserBaseLimit : count);
}

bool HostUserBaseReadOnly() { return UserBaseReadOnly(); }

void HostBeginEntry(const char* command) {
  HostEndEntry();
  entry = JournalWriter{};
  entry.systemDir = SystemPath;
  entry.command = command;
  entry.node = static_cast<uint16_t>(HostNode);
  if (!note.known) {
    JournalInfo runner = JournalRunner();
    note.uid = runner.uid;
    note.user = runner.user;
    note.known = true;
  }
  entry.info = note;
  entryOpen = true;
}

void HostEntryNote(int32_t caller, const std::string& reason, const std::string& arguments) {
  note.caller = caller;
  note.reason = reason;
  note.arguments = arguments;
}

void HostEndEntry() {
  JournalFinish(entry);
  entryOpen = false;
}

void HostUserChanged() { ++HostUserChangedCount; }
