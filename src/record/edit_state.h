// The one record being edited and where the editor stands in it. The editor
// loop owns them; the record guard, the field editors and the global
// changes work on them in place.
#pragma once
#include <cstdint>

#include "formats/user_record.h"

extern UserRecord EditRecord;
extern int16_t CurrentRecord;
extern int CurrentPage;   // 1 to 3
extern int CurrentField;  // from 1
extern bool RecordModified;

// EditRecord as it was read: at a save, a stored record that differs from
// it was changed by another writer meanwhile.
extern UserRecord LoadedRecord;
extern bool LoadedValid;
// A validation was confirmed on EditRecord since it was read (its save is
// journalled as a validation).
extern bool RecordValidated;

// Reads record number into EditRecord and remembers the copy. Changes that
// were not stored are gone with the old record, so RecordModified is
// cleared. False when the host could not read it (EditRecord then holds
// what it held, and no copy is remembered).
bool ReadEditRecord(int32_t number);
// The same for a record a scan has already read into EditRecord (read:
// whether that read succeeded), once the scan has stopped on it.
void KeepLoadedRecord(bool read);
