// The host's user-record operations over the user base.
#include "host/host.h"
#include "host/services/services.h"
#include "host/store/userbase.h"

bool HostReadUser(UserRecord& buffer, int32_t number) {
  if (number < 0 || number >= NumUsers || !UserBaseRead(buffer, number)) return false;
  // The record is stored back at its RecordNo: a user base written by another
  // program with a stale number there must not send an edit onto another user.
  buffer.RecordNo = number;
  return true;
}

void HostWriteUser(const UserRecord& buffer) {
  int32_t number = buffer.RecordNo;
  if (number < 0 || number > NumUsers) return;
  std::string why = UserBaseWrite(buffer, number, number == NumUsers);
  if (why.empty()) return;
  // Waits for Enter: the caller's next step draws the page again, which
  // would wipe the notice before the sysop could read it.
  HostPrint("\n\x04The user record %d could not be stored: %s\n\x07Press [\x01"
            "Enter\x07] to continue.\t",
            number + 1, why.c_str());
}

void HostUserChanged() { ++HostUserChangedCount; }
