// The on-line test, and what the record guard decides and stores.
#pragma once
#include <string_view>
#include <vector>

#include "formats/user_record.h"

struct RecordField;

// Whole texts equal, letters compared without regard to case.
bool SameText(std::string_view a, std::string_view b);
// The user of EditRecord stands in ONLINE.PRO.
bool IsUserOnline();
// Reads ONLINE.PRO now unless a read of a moment ago may still serve, so
// that the checks that follow (a batch of a global pass under its record
// lock) find it read.
void RefreshOnlineList();
// The user of the record stands in the list as RefreshOnlineList read it
// (no list: nobody is on line). For a batch of records checked at once.
bool IsUserOnlineAsRead(const UserRecord& record);
// True when EditRecord must not be stored: its user is on line on another
// node (the caller's own record is his to change).
bool GuardRefuses();

// What a save of EditRecord came to.
enum class SaveOutcome {
  Stored,     // the record stood as loaded: EditRecord was stored whole
  Merged,     // another writer had changed it: the sysop's changes went onto it
  OtherUser,  // another user stands there now: nothing stored
  Deleted,    // the user was deleted meanwhile: nothing stored
  Gone,       // the record is no longer in the user base: nothing stored
  Refused,    // the host could not store it (it said why)
  Above,      // under the caller's cap: the user's level is above the caller's
  Raises,     // under the caller's cap: the change gives a level or flag above his
};
struct SaveResult {
  SaveOutcome outcome = SaveOutcome::Refused;
  std::vector<const RecordField*> kept;      // changed by the other writer, kept
  std::vector<const RecordField*> replaced;  // changed by both: the sysop's value stands
};

// Stores EditRecord as a read-modify-write of the record as it stands now,
// in a journal entry of its own. A record that differs from the copy that
// was loaded is still the same user's when the name is the same: the
// fields the sysop changed are written onto it and every other field keeps
// what the other writer stored. Afterwards EditRecord holds what was
// stored; the caller's own record is copied over CurrentUser too and the
// host is told. Under the caller's cap nothing is stored for a user above
// his level as the record stands now, nor a change that gives more than he
// holds.
SaveResult StoreEditRecord();
