// Global changes: one field changed in every user who meets the filter.
#pragma once
#include <cstdint>

#include "formats/user_record.h"

// Option 1 or 2 of the field's two-way choice: Add or Set, Reduce or Set,
// Enable or Disable, Set to Yes or Clear to No.
enum class ChangeModes : uint8_t { First = 1, Second = 2 };

struct GlobalChangeState {
  char FieldKey;
  char NewText[80];
  uint16_t NewNumber;
  ChangeModes ChangeMode;
  uint32_t NewFlags;
  RecordDate NewExpDate;
};
extern GlobalChangeState GlobalChange;

enum class LevelModes : uint8_t { Ignore, AtMost, AtLeast, Equal, Between };
enum class ExpDateModes : uint8_t { Ignore, EqualTo, OnOrBefore, OnOrAfter };
constexpr int IgnoreChoice = -1;  // SexMode, LogLevelMode

struct FilterCriteriaState {
  LevelModes LevelMode;
  uint16_t LevelLow, LevelHigh;
  char CountryText[26], StateText[26], CityText[26];
  int SexMode;
  char LanguageText[9];
  uint32_t AccessOn, AccessOff, UserOn, UserOff;
  int LogLevelMode;
  ExpDateModes ExpDateMode;
  RecordDate ExpDateRef;
};
extern FilterCriteriaState FilterCriteria;

void RunGlobalChanges();
void EditFilterCriteria();
bool UserMatchesFilter(uint16_t number);  // reads the record into EditRecord
bool RecordMatchesFilter(const UserRecord& record);
void ApplyToMatchingUsers();
void ListAffectedUsers();
bool ApplyGlobalChange();

// The decimal value of a typed text of digits, 0 when empty; numbers that do
// not fit 16 bits stop at 65535.
uint16_t TypedNumber(const char* text);
// The 79-character rule under every title of these screens.
extern const char GlobalRule[];
