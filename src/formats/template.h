// TEMPLATE.PB: the BBS's validation templates, 286-byte records.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// Byte-packed: the three texts take 61 + 81 + 9 = 151 bytes, so the 16-bit fields after them start
// at odd offsets. A field that changes size moves all that follow it and fails the checks below.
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
  // The values 0 to 3 index LogLevelNames, so 4 is the first number that names no level.
  uint16_t LogLevel;                                                             // 4 = leave
  uint8_t Hidden, NoTopStatistics, AttentionMusic, NoKill, IgnoreDownloadHours;  // 0, 1, other = leave
  // Fills bytes 170 to 269, after the five one-byte switches at 165 to 169, and so holds FlagsOn
  // at 270.
  uint8_t Unused170[100];
  uint32_t FlagsOn;
  uint32_t FlagsOff;
  uint32_t ExpFlagsOn;
  uint32_t ExpFlagsOff;
};
#pragma pack(pop)

constexpr size_t TemplateRecordSize = 286;
// The four flag words from 270 on add 16 bytes, which gives 286.
static_assert(sizeof(TemplateRecord) == TemplateRecordSize);
static_assert(offsetof(TemplateRecord, Comment) == 61 && offsetof(TemplateRecord, MsgFile) == 142);
static_assert(offsetof(TemplateRecord, Level) == 151 && offsetof(TemplateRecord, ExpDays) == 153);
static_assert(offsetof(TemplateRecord, ExpLevel) == 155 && offsetof(TemplateRecord, TimeBalance) == 157);
static_assert(offsetof(TemplateRecord, KbBalance) == 159 && offsetof(TemplateRecord, NetmailCredit) == 161);
static_assert(offsetof(TemplateRecord, LogLevel) == 163 && offsetof(TemplateRecord, Hidden) == 165);
static_assert(offsetof(TemplateRecord, FlagsOn) == 270 && offsetof(TemplateRecord, FlagsOff) == 274);
static_assert(offsetof(TemplateRecord, ExpFlagsOn) == 278 && offsetof(TemplateRecord, ExpFlagsOff) == 282);
