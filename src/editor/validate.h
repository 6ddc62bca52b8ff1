// Validation with a template of TEMPLATE.PB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/template.h"
#include "formats/user_record.h"

void ValidateCommand();  // "V"
// A plain DOS file name (at most 8 characters, no path, drive or blanks).
bool IsPlainDosName(std::string_view name);
// Applies a template's settings to EditRecord.
void ApplyTemplate(const TemplateRecord& t);
// Today's date as a record date; the machine's local date unless a test
// puts its own clock here.
extern RecordDate (*ValidationToday)();
RecordDate MachineToday();
