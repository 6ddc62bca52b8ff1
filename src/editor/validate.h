// Validation with a template of TEMPLATE.PB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/user_record.h"

#pragma pack(push, 1)
// One 286-byte record of TEMPLATE.PB.
struct TemplateRecord {
  char Name[61];
  char Comment[81];
  char MsgFile[9];  // without path or extension; empty = none
  uint16_t Level;
  uint16_t ExpDays;  // 0 = no expiration change
  uint16_t ExpLevel;
  int16_t TimeBalance;
  int16_t KbBalance;
  int16_t NetmailCredit;
  uint16_t LogLevel;  // 4 = leave
  uint8_t Hidden, NoTopStatistics, AttentionMusic, NoKill, IgnoreDownloadHours;  // 0, 1, other = leave
  uint8_t Unused170[100];
  uint32_t FlagsOn;
  uint32_t FlagsOff;
  uint32_t ExpFlagsOn;
  uint32_t ExpFlagsOff;
};
#pragma pack(pop)
constexpr size_t TemplateRecordSize = 286;
static_assert(sizeof(TemplateRecord) == TemplateRecordSize);
static_assert(offsetof(TemplateRecord, MsgFile) == 142 && offsetof(TemplateRecord, Level) == 151);
static_assert(offsetof(TemplateRecord, LogLevel) == 163 && offsetof(TemplateRecord, Hidden) == 165);
static_assert(offsetof(TemplateRecord, FlagsOn) == 270 && offsetof(TemplateRecord, ExpFlagsOff) == 282);

void ValidateCommand();  // "V"
// A plain DOS file name (at most 8 characters, no path, drive or blanks).
bool IsPlainDosName(std::string_view name);
// Applies a template's settings to EditRecord.
void ApplyTemplate(const TemplateRecord& t);
// Today's date as a record date; the machine's local date unless a test
// puts its own clock here.
extern RecordDate (*ValidationToday)();
RecordDate MachineToday();
