/*
 * Holds the edited record and its loaded copy; each read ends in KeepLoadedRecord, which clears
 * the change marks and copies only a successful read.
 */
#include "record/edit_state.h"

#include "host/host.h"

UserRecord EditRecord;
int16_t CurrentRecord;
int CurrentPage = 1;
int CurrentField = 1;
bool RecordModified;
UserRecord LoadedRecord;
bool LoadedValid;
bool RecordValidated;

bool ReadEditRecord(int32_t number) {
  bool read = HostReadUser(EditRecord, number);
  KeepLoadedRecord(read);
  return read;
}

void KeepLoadedRecord(bool read) {
  RecordModified = false;
  RecordValidated = false;
  LoadedValid = read;
  if (read) LoadedRecord = EditRecord;
}
