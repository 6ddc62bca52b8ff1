#include "record/edit_state.h"

UserRecord EditRecord;
int16_t CurrentRecord;
int CurrentPage = 1;
int CurrentField = 1;
bool RecordModified;
