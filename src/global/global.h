// Global changes: one field changed in every user who meets the filter.
#pragma once
#include <cstddef>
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

// What a field key of the menu does to its field.
enum class ChangeKind {
  Number,       // a 16-bit field set to the number
  Text,         // a text field set to the text
  Digit,        // a one-byte code set to the digit typed
  Character,    // a one-character field
  FlagsOn,      // access flags switched on
  FlagsOff,     // access flags switched off
  UserFlag,     // one UserFlags bit set or cleared
  ExpDate,      // days added, or a date set
  SwitchFlags,  // flags switched on or off by the mode
  Credit,       // added to or set, held at the 32-bit limit
  Balance,      // a signed balance added to or set, held at 32767
  Loaned,       // reduced (not below 0) or set
};
struct FieldChange {
  char key;  // of the field menu
  ChangeKind kind;
  size_t offset, size;
};
// The field menu's fields and what a change does to each.
extern const FieldChange* const FieldChanges;
extern const size_t FieldChangeCount;
const FieldChange* FindFieldChange(char key);
// Changes the field of the record as GlobalChange says (its value and mode).
void ApplyTo(const FieldChange& change, UserRecord& record);
// The pending change leaves this record as it is (days added to no
// expiration date): the passes list such users as unchanged.
bool ChangeLeavesAsIs(const UserRecord& record);

enum class LevelModes : uint8_t { Ignore, AtMost, AtLeast, Equal, Between };
enum class ExpDateModes : uint8_t { Ignore, EqualTo, OnOrBefore, OnOrAfter };
enum class DeletedModes : uint8_t { Ignore, Deleted, NotDeleted };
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
  // Beyond the filter screen's criteria, for the command line (all zero:
  // ignored): the last and first call strictly before or after a date,
  // the Deleted flag, and a text in one of the searched fields (the
  // editor's search rule).
  bool LastBeforeOn, LastAfterOn, FirstBeforeOn, FirstAfterOn;
  RecordDate LastBefore, LastAfter, FirstBefore, FirstAfter;
  DeletedModes DeletedMode;
  char SearchText[76];
  // The command line's date rule: a date criterion never meets an empty
  // date (the editor's screens count it as before every date); these ask
  // for the users without an expiration date, or without a last call.
  bool EmptyDatesNeverMeet, NoExpDate, NeverCalled;
};
extern FilterCriteriaState FilterCriteria;

void RunGlobalChanges();
void EditFilterCriteria();
bool RecordMatchesFilter(const UserRecord& record);
void ApplyToMatchingUsers();
void ListAffectedUsers();
// One user at a time through EditRecord (UserMatchesFilter reads the record
// into it): for the tests, which hold the filter's and the change's rules to
// these; the passes read and store in batches.
bool UserMatchesFilter(uint16_t number);
bool ApplyGlobalChange();

// The decimal value of a typed text of digits, 0 when empty; numbers that do
// not fit 16 bits stop at 65535.
uint16_t TypedNumber(const char* text);
// The 79-character rule under every title of these screens.
extern const char GlobalRule[];
