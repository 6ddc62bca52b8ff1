// Validation with a template of TEMPLATE.PB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/template.h"
#include "formats/user_record.h"

void ValidateCommand();  // "V"
// A plain DOS file name (at most 8 characters, no path, drive or blanks).
bool IsPlainDosName(std::string_view name);
// Applies a template's settings to EditRecord.
void ApplyTemplate(const TemplateRecord& t);
// Template n of TEMPLATE.PB, from 1; false when the file has no such record.
bool ReadTemplate(int n, TemplateRecord& t);
// The whole templates TEMPLATE.PB holds (0 when it is missing).
int CountTemplates();
// Posts the template's message to a user: its message file copied, or
// (none named) one written with the host's message editor. False when the
// message file's name is no plain name (the host was told).
bool PostTemplateMessage(const TemplateRecord& t, const std::string& from, const std::string& to,
                         const char* subject, int area);
// Today's date as a record date; the machine's local date unless a test
// puts its own clock here.
extern RecordDate (*ValidationToday)();
RecordDate MachineToday();
