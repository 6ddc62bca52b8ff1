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
