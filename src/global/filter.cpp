// The filter criteria of a global change: their screen, their settings
// screens, and the test of one user record against them.
#include <cstdio>
#include <cstring>

#include "global/global.h"
#include "host/host.h"
#include "input/field_box.h"
#include "input/flag_panel.h"
#include "input/line_editor.h"
#include "record/dates.h"
#include "record/edit_state.h"
#include "record/fields.h"
#include "record/find.h"
#include "record/guard.h"

// The one set of criteria that the whole stage shares. The settings screens write it, DrawCriteria
// shows it and RecordMatchesFilter tests records against it, also when the list and apply passes
// in apply.cpp call that function.
FilterCriteriaState FilterCriteria;

namespace {

// Every start of the stage begins with all criteria at Ignore; the
// reference date is kept, so a new run offers the date entered last.
void ResetCriteria() {
  // Saved first, because the next line replaces the whole state. That also resets criteria that
  // the screens of this stage do not set, such as NeverCalled, SearchText and DeletedMode.
  RecordDate keep = FilterCriteria.ExpDateRef;
  FilterCriteria = FilterCriteriaState{};
  FilterCriteria.LevelMode = LevelModes::Ignore;
  // In these two, 0 is a real choice (Unknown, Friend), so Ignore needs a value of its own.
  FilterCriteria.SexMode = IgnoreChoice;
  FilterCriteria.LogLevelMode = IgnoreChoice;
  FilterCriteria.ExpDateMode = ExpDateModes::Ignore;
  FilterCriteria.ExpDateRef = keep;
}

// Each row ends the line before it, so that a setting of any length can follow the label. Row A
// has no newline because the rule above it already ends with one. Labels are padded to 39
// characters to line the settings up.
void Row(char key, const char* label) {
  if (key != 'A') HostPrint("\n");
  HostPrint("\x04%c\x07)  \x06%-39s\x03", key, label);
}

void TextSetting(const char* text) { HostPrint("%s", text[0] ? text : "Ignore"); }

// IgnoreChoice must be caught before the lookup, since it is not an index into names.
void ChoiceSetting(int value, const char* const* names) {
  HostPrint("%s", value == IgnoreChoice ? "Ignore" : names[value]);
}

// Only reads the criteria. The loop in EditFilterCriteria calls it before each key, so a changed
// setting shows at once.
void DrawCriteria() {
  const FilterCriteriaState& f = FilterCriteria;
  HostPrint("\f                                \x02"
            "Filter Criteria\n");
  HostPrint("\x07%s\n", GlobalRule);
  HostPrint("\x01"
            "Field                                  Present Setting\n");
  HostPrint("\x07\xC4\xC4\xC4\xC4\xC4%34s\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n", "");

  Row('A', "Level");
  // LevelHigh counts for Between only; the other comparisons keep their one value in LevelLow.
  switch (f.LevelMode) {
    case LevelModes::Ignore: HostPrint("Ignore"); break;
    case LevelModes::AtMost: HostPrint("Less than or equal to %u", unsigned(f.LevelLow)); break;
    case LevelModes::AtLeast: HostPrint("Greater than or equal to %u", unsigned(f.LevelLow)); break;
    case LevelModes::Equal: HostPrint("Equal to %u", unsigned(f.LevelLow)); break;
    case LevelModes::Between:
      HostPrint("Between %u and %u (inclusive)", unsigned(f.LevelLow), unsigned(f.LevelHigh));
      break;
  }
  Row('B', "Country");
  TextSetting(f.CountryText);
  Row('C', "State");
  TextSetting(f.StateText);
  Row('D', "City");
  TextSetting(f.CityText);
  Row('E', "Sex");
  ChoiceSetting(f.SexMode, SexNames);
  Row('F', "Language");
  TextSetting(f.LanguageText);
  Row('G', "Access Flags");
  HostPrint("...");
  Row('H', "User Flags");
  HostPrint("...");
  Row('I', "Log Level");
  ChoiceSetting(f.LogLevelMode, LogLevelNames);
  Row('J', "Expiration Date");
  const RecordDate& d = f.ExpDateRef;
  // The date is stored day first but shown month first, with a two-digit year: 5, 3, 124 appears
  // as 03/05/24.
  int month = d.Month, day = d.Day, year = ShownYear(d.Year);
  switch (f.ExpDateMode) {
    case ExpDateModes::Ignore: HostPrint("Ignore"); break;
    case ExpDateModes::EqualTo: HostPrint("Equal to %02i\x07/\x03%02i\x07/\x03%02i", month, day, year); break;
    case ExpDateModes::OnOrBefore:
      HostPrint("On or before %02i\x07/\x03%02i\x07/\x03%02i", month, day, year);
      break;
    case ExpDateModes::OnOrAfter: HostPrint("On or after %02i\x07/\x03%02i\x07/\x03%02i", month, day, year); break;
  }
  HostPrint("\n\x07[\x01Q\x07] \x05"
            "Abort          \x07[\x01?\x07] \x05Help          \x07[\x01Z\x07] \x05"
            "Apply"
            "          \x07[\x01L\x07] \x05List Users Affected\n\x02Select\x07:");
}

void SettingsHeading(const char* name) {
  HostPrint("\f\x06"
            "Filter %s Settings\n\x07%s\n\x07",
            name, GlobalRule);
}

// A level value shown for editing; Enter at once keeps it.
void EditLevel(uint16_t& value) {
  // Room for the five digits of 65535, the largest level, and the terminator.
  char scratch[6];
  std::snprintf(scratch, sizeof scratch, "%u", unsigned(value));
  EditLine(scratch, 5, EditDigits | EditOverwrite, sizeof scratch);
  value = TypedNumber(scratch);
}

void LevelSettings() {
  SettingsHeading("User Level");
  HostPrint("\x01"
            "0\x07)  \x03Ignore\n\x01"
            "1\x07)  \x03Less than or equal to \x06x\n\x01"
            "2\x07)  \x03Greater than or equal to \x06x\n\x01"
            "3\x07)  \x03"
            "Equal to \x06x\n\x01"
            "4\x07)  \x03"
            "Between \x06x \x03"
            "and \x06x \x03(Inclusive)\n\n\x07Select> ");
  char key = HostWaitKeys("01234");
  // The key's digit becomes the enum value, so LevelModes must keep the order of this menu:
  // Ignore, AtMost, AtLeast, Equal, Between. HostWaitKeys is given just these five keys, which
  // keeps the cast in range.
  FilterCriteria.LevelMode = static_cast<LevelModes>(key - '0');
  // The level values stay as they were, and are offered again if a comparison is chosen later in
  // the same run.
  if (key == '0') return;
  if (key == '4') {
    HostPrint("\n\x05"
              "Enter minimum level value \x22\x07x\x05\x22\n\x07");
    EditLevel(FilterCriteria.LevelLow);
    HostPrint("\n\x05"
              "Enter maximum level value \x22\x07x\x05\x22\n\x07");
    EditLevel(FilterCriteria.LevelHigh);
  } else {
    HostPrint("\n\x05"
              "Enter level value \x22\x07x\x05\x22\n\x07");
    EditLevel(FilterCriteria.LevelLow);
  }
}

// The caller edits the present text; clearing it sets the criterion to Ignore.
void TextSettings(const char* name, char* text, int maxLength, int mode, size_t capacity) {
  // The text is edited in place in FilterCriteria. maxLength is what the record field can hold
  // besides its terminator, 25 for the 26-byte Country; capacity is the size of the criterion's
  // own buffer.
  SettingsHeading(name);
  HostPrint("\x05"
            "Enter %s name to look for:\x07\n",
            name);
  EditLine(text, maxLength, mode, capacity);
}

// The values by their digits, then Ignore.
void PrintSettingChoices(const char* const* names, int count) {
  for (int n = 0; n < count; ++n) HostPrint("\x01%d\x07)  \x03%s\n", n, names[n]);
  // Ignore takes the number after the last name, so a caller must accept count + 1 keys: three
  // names need "0123".
  HostPrint("\x01%d\x07)  \x03Ignore\n\n\x07Select> ", count);
}

void SexSettings() {
  SettingsHeading("Sex");
  PrintSettingChoices(SexNames, 3);
  char key = HostWaitKeys("0123");
  // Key 3 is the Ignore line and has to be translated; 0 to 2 are stored as they are, because the
  // record's Sex byte uses the same numbers.
  FilterCriteria.SexMode = key == '3' ? IgnoreChoice : key - '0';
}

void LogLevelSettings() {
  SettingsHeading("Log Level");
  PrintSettingChoices(LogLevelNames, 4);
  char key = HostWaitKeys("01234");
  // As for sex, but with four names, so Ignore is key 4.
  FilterCriteria.LogLevelMode = key == '4' ? IgnoreChoice : key - '0';
}

void AccessFlagSettings() {
  SettingsHeading("Access Flag");
  HostPrint("\x01"
            "0\x07)  \x03"
            "Abort\n\x01"
            "1\x07)  \x03Set access flags to check for\n\x01"
            "2\x07)  \x03Set access flags that are off to check for\n\n\x07Select> ");
  // Key 0 changes neither mask. The two panels edit separate masks, both of which
  // RecordMatchesFilter tests.
  char key = HostWaitKeys("012");
  if (key == '1') FlagPanel(1, 8, FilterCriteria.AccessOn);
  if (key == '2') FlagPanel(1, 8, FilterCriteria.AccessOff);
}

// Stays on this screen for one flag after another, until the entry is empty or above 20.
void UserFlagSettings() {
  for (;;) {
    SettingsHeading("User Flag");
    for (unsigned n = 0; n <= 20; ++n) {
      uint32_t bit = 1u << n;
      // At most one of the two masks holds the bit, because the code below clears both before it
      // sets one. With neither set, the flag is ignored.
      const char* state = (FilterCriteria.UserOn & bit) ? "Yes" : (FilterCriteria.UserOff & bit) ? "No" : "Ignore";
      HostPrint("\x03%u\x07)%s%-22s\x01%s\n", n, n < 10 ? "  " : " ", UserFlagNames[n].filter, state);
    }
    HostPrint("\x06Select> ");
    // Two digits and the terminator, enough for 20.
    char scratch[3] = "";
    EditLine(scratch, 2, EditDigits, sizeof scratch);
    // Tested before the text is turned into a number, since 0 is itself a flag (UfDeleted) and
    // must be told from an empty entry.
    if (scratch[0] == 0) return;
    unsigned number = TypedNumber(scratch);
    // Keeps the number within the 21 flags listed above, which also bounds the shift below.
    if (number > 20) return;
    HostPrint("\x01\n1\x07) \x02Yes\n\x01"
              "2\x07) \x02No\n\x01"
              "3\x07) \x02Ignore\n\x07Select >");
    char key = HostWaitKeys("123");
    uint32_t bit = 1u << number;
    // Both bits are cleared first. Going from Yes to No would otherwise leave the flag in both
    // masks, and no record could match; key 3 needs nothing more than this.
    FilterCriteria.UserOn &= ~bit;
    FilterCriteria.UserOff &= ~bit;
    if (key == '1') FilterCriteria.UserOn |= bit;
    if (key == '2') FilterCriteria.UserOff |= bit;
  }
}

void ExpDateSettings() {
  SettingsHeading("Expiration Date");
  HostPrint("\x01"
            "0\x07)  \x03Ignore\n\x01"
            "1\x07)  \x03"
            "Equal to \x06x\n\x01"
            "2\x07)  \x03Less than or equal to \x06x\n\x01"
            "3\x07)  \x03Greater than or equal to \x06x\n\n\x07"
            "Select> ");
  char key = HostWaitKeys("0123");
  // As with the levels, the digit is the enum value: ExpDateModes must stay in the order Ignore,
  // EqualTo, OnOrBefore, OnOrAfter.
  FilterCriteria.ExpDateMode = static_cast<ExpDateModes>(key - '0');
  if (key == '0') return;
  // A reference into the shared state, so the edit needs no copying back. The date outlasts
  // ResetCriteria and is offered on the next run.
  RecordDate& d = FilterCriteria.ExpDateRef;
  HostPrint("\n\x05"
            "Enter the date.\n\x07");
  // Ends in a carriage return instead of a newline, which puts the cursor back at the start of the
  // date for editing.
  HostPrint("\x07%02i\x03/\x07%02i\x03/\x07%02i\r", int(d.Month), int(d.Day), ShownYear(d.Year));
  // Day is the first byte of RecordDate, so its address is that of the whole date.
  EditDateTime(&d.Day, KindDate);
}

void ShowHelp() {
  HostPrint("\f\x01Global Options Help\n\x07%s\n\n", GlobalRule);
  HostPrint("\x06In this stage of the Global Options, you must select which uses to apply the\n"
            "change to.  This selection process is defined by level, country, state, city,\n"
            "sex, language, ");
  HostPrint("access flags, user flags, log level, or expiration date.  You\n"
            "can use any combination of these variables to select the users.  For example,\n"
            "if you select \x22"
            "All levels less than ");
  HostPrint("or equal to 1000\x22, and \x22"
            "Access Flag A\n"
            "must be On\x22, then it will only apply the changes to users with a level less\n"
            "than or equal to 1000 *AND* having access flag \x22"
            "A\x22 on.  You ");
  HostPrint("can list all the\n"
            "users that this will affect before actually performing the modifications.\n");
  HostPrint("\nPress \x04[\x01"
            "Enter\x04] \x07To Continue...\t");
}

bool LevelMatches(uint16_t level) {
  const FilterCriteriaState& f = FilterCriteria;
  switch (f.LevelMode) {
    case LevelModes::Ignore: return true;
    case LevelModes::AtMost: return level <= f.LevelLow;
    case LevelModes::AtLeast: return level >= f.LevelLow;
    case LevelModes::Equal: return level == f.LevelLow;
    // Both ends count: 10 to 50 takes in 10 and 50. The ends are not swapped, so with 50 to 10 no
    // level matches.
    case LevelModes::Between: return f.LevelLow <= level && level <= f.LevelHigh;
  }
  // Reached only with a mode outside the enum, which then counts as Ignore.
  return true;
}

// An empty criterion text takes no part; otherwise the whole field must equal it.
template <size_t N>
bool TextMatches(const char* criterion, const char (&field)[N]) {
  // The array's size travels with the field, so FieldText stops at its end even when no terminator
  // is stored.
  return criterion[0] == 0 || SameText(criterion, FieldText(field));
}

bool ExpDateMatches(const RecordDate& date) {
  const FilterCriteriaState& f = FilterCriteria;
  const RecordDate& ref = f.ExpDateRef;
  switch (f.ExpDateMode) {
    case ExpDateModes::Ignore: return true;
    // Equality needs only the three bytes. The ordered tests go through DayNumber, because the
    // bytes are stored day first and would not compare in calendar order.
    case ExpDateModes::EqualTo: return date.Day == ref.Day && date.Month == ref.Month && date.Year == ref.Year;
    case ExpDateModes::OnOrBefore: return DayNumber(date) <= DayNumber(ref);
    case ExpDateModes::OnOrAfter: return DayNumber(date) >= DayNumber(ref);
  }
  return true;
}

}  // namespace

// Resets the criteria once and then loops until Q, so they survive a list or an apply pass: L
// followed by Z works on the same selection. Another Z runs the change again, and an amount that
// is added is then added a second time.
void EditFilterCriteria() {
  ResetCriteria();
  for (;;) {
    DrawCriteria();
    switch (HostWaitKeys("ABCDEFGHIJQZ?L")) {
      case 'A': LevelSettings(); break;
      case 'B':
        TextSettings("Country", FilterCriteria.CountryText, 25, EditAny, sizeof FilterCriteria.CountryText);
        break;
      case 'C':
        TextSettings("State", FilterCriteria.StateText, 25, EditAny, sizeof FilterCriteria.StateText);
        break;
      case 'D': TextSettings("City", FilterCriteria.CityText, 25, EditAny, sizeof FilterCriteria.CityText); break;
      case 'E': SexSettings(); break;
      case 'F':
        // Eight characters fill the record's 9-byte Language field up to its terminator.
        TextSettings("Language", FilterCriteria.LanguageText, 8, EditUpper, sizeof FilterCriteria.LanguageText);
        break;
      case 'G': AccessFlagSettings(); break;
      case 'H': UserFlagSettings(); break;
      case 'I': LogLevelSettings(); break;
      case 'J': ExpDateSettings(); break;
      case '?': ShowHelp(); break;
      case 'Z': ApplyToMatchingUsers(); break;
      case 'L': ListAffectedUsers(); break;
      case 'Q': return;
    }
  }
}

// Loads the user into EditRecord, replacing what was there. The read comes first, so a failed one
// gives false and the filter is not asked about a stale record.
bool UserMatchesFilter(uint16_t number) { return ReadEditRecord(number) && RecordMatchesFilter(EditRecord); }

// Every active criterion must hold, and the first that fails ends the test. It reads only r and
// FilterCriteria and leaves EditRecord alone, so PassChange can call it on a record under the lock
// and the list pass on its own chunk.
bool RecordMatchesFilter(const UserRecord& r) {
  const FilterCriteriaState& f = FilterCriteria;
  if (!LevelMatches(r.Level)) return false;
  if (!TextMatches(f.CountryText, r.Country)) return false;
  if (!TextMatches(f.StateText, r.State)) return false;
  if (!TextMatches(f.CityText, r.City)) return false;
  if (f.SexMode != IgnoreChoice && r.Sex != f.SexMode) return false;
  if (!TextMatches(f.LanguageText, r.Language)) return false;
  uint32_t access = r.AccessFlags, user = r.UserFlags;
  // All the flags in AccessOn must be set, and none of those in AccessOff. With AccessOn at
  // 0xC0000000, a record holding only 0x80000000 fails.
  if ((access & f.AccessOn) != f.AccessOn || (access & f.AccessOff) != 0) return false;
  if ((user & f.UserOn) != f.UserOn || (user & f.UserOff) != 0) return false;
  if (f.LogLevelMode != IgnoreChoice && r.LogLevel != f.LogLevelMode) return false;
  // Has to come before ExpDateMatches: without this setting an empty date is compared with the
  // reference like any other.
  if (f.EmptyDatesNeverMeet && f.ExpDateMode != ExpDateModes::Ignore && IsEmptyDate(r.ExpDate)) return false;
  if (!ExpDateMatches(r.ExpDate)) return false;
  if (f.NoExpDate && !IsEmptyDate(r.ExpDate)) return false;
  if (f.NeverCalled && !IsEmptyDate(r.LastDate)) return false;
  // A user without a date fails both the before and the after test, so he is left out whenever one
  // of them is on.
  bool lastCalled = !IsEmptyDate(r.LastDate), firstCalled = !IsEmptyDate(r.FirstDate);
  // The limits themselves are excluded. With LastAfter on day 5 and LastBefore on day 9 of a
  // month, only calls on days 6 to 8 pass.
  if (f.LastBeforeOn && (!lastCalled || DayNumber(r.LastDate) >= DayNumber(f.LastBefore))) return false;
  if (f.LastAfterOn && (!lastCalled || DayNumber(r.LastDate) <= DayNumber(f.LastAfter))) return false;
  if (f.FirstBeforeOn && (!firstCalled || DayNumber(r.FirstDate) >= DayNumber(f.FirstBefore))) return false;
  if (f.FirstAfterOn && (!firstCalled || DayNumber(r.FirstDate) <= DayNumber(f.FirstAfter))) return false;
  bool deleted = (r.UserFlags & UfDeleted) != 0;
  // Any other DeletedMode lets both kinds of user through.
  if (f.DeletedMode == DeletedModes::Deleted && !deleted) return false;
  if (f.DeletedMode == DeletedModes::NotDeleted && deleted) return false;
  // Comes last, so the record's text is searched only for users who passed everything else. An
  // empty search text takes no part.
  return f.SearchText[0] == 0 || RecordHoldsText(r, f.SearchText);
}
