// The global changes command: the field menu and the entry of the new value.
#include <cstring>

#include "global/global.h"
#include "host/host.h"
#include "input/field_box.h"
#include "input/flag_panel.h"
#include "input/line_editor.h"
#include "record/cap.h"
#include "record/fields.h"

// The pending change, handed on to the passes over the users. An entry below fills in just the
// members its kind of change needs, so the others may still hold values from an earlier change;
// FieldKey tells which of them count.
GlobalChangeState GlobalChange;

const char GlobalRule[] = "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                          "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                          "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                          "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
// Three rows of 20 bytes and one of 19 make 79, and the closing zero makes 80.
static_assert(sizeof GlobalRule == 80);

// Five typed digits can reach 99999, which stops at 65535, so the cast to 16 bits drops nothing.
// An empty text and a typed 0 both give 0, so an entry that takes empty as an abort must test the
// text and not the number.
uint16_t TypedNumber(const char* text) { return uint16_t(ClampedNumber(text, 0, 65535)); }

namespace {

struct MenuLine {
  char leftKey;
  const char* left;
  char rightKey;  // 0: no right entry
  const char* right;
};

// Each key here must also stand in the key string of RunGlobalChanges and be handled there or in
// ValueEntry. The "User Flags" text is longer than the 35-column left field, which does no harm
// because its row has no right entry.
const MenuLine FieldMenu[16] = {
    {'A', "Level", 'Q', "New Mail Check Areas"},
    {'B', "Alias", 'R', "Combined Message Areas"},
    {'C', "Country", 'S', "Expiration Date"},
    {'D', "State", 'T', "Expiration Level"},
    {'E', "City", 'U', "Expiration Flags On"},
    {'F', "Company", 'V', "Expiration Flags Off"},
    {'G', "Comment", 'W', "Netmail Credit"},
    {'H', "Foward To", '1', "Time Bank Time Balance"},
    {'I', "Sex", '2', "Time Bank KByte Balance"},
    {'J', "Date Format", '3', "Time Bank Time Loaned"},
    {'K', "Default Protocol", '4', "Time Bank KByte Loaned"},
    {'L', "Language", '5', "Check For New Mail"},
    {'M', "Access Flags On", '6', "Check For New Files"},
    {'N', "Access Flags Off", 0, nullptr},
    {'O', "User Flags (Deleted, ANSI, Pause, etc.)", 0, nullptr},
    {'P', "Log Level", 0, nullptr},
};

// A numbered list of names to pick one from by its digit.
struct Choices {
  const char* const* names;
  int count;
};
// ChoiceEntry waits for 0, 1 or 2, so a list given to it must have exactly three names. The log
// levels are four and have an entry of their own.
constexpr Choices SexChoices{SexNames, 3};
constexpr Choices DateFormatChoices{DateFormatNames, 3};
constexpr Choices LogLevelChoices{LogLevelNames, 4};
constexpr Choices NoYesAskChoices{LoginCheckNames, 3};

void PrintChoices(const Choices& c) {
  for (int n = 0; n < c.count; ++n) HostPrint("\x01%d\x07.  \x04%s\n", n, c.names[n]);
  HostPrint("\x07Select\x01>");
}

// Screens with two options of their own (keys S, W and 1 to 4).
struct OptionScreen {
  char key;
  const char* title;
  const char* option1;
  const char* option2;
  const char* prompt1;
  const char* prompt2;
};

// Option 1 becomes ChangeModes::First and option 2 ChangeModes::Second, so the order of the two
// texts and prompts must agree with what the modes do. The second date prompt alone has no leading
// line break, because ExpDateEntry puts its cursor on a fixed row.
const OptionScreen OptionScreens[6] = {
    {'S', "Expiration Date", "Add days to expiration date.", "Set specific expiration date.",
     "\n\x07"
     "Enter number of days to add to the expiration date.\n",
     "\x07"
     "Enter the new expiration date.\n"},
    {'W', "Netmail Credit", "Add credits to Netmail Credit.", "Set specific Netmail Credits.",
     "\n\x07"
     "Enter number of credits to add to the Netmail Credit.\n",
     "\n\x07"
     "Enter the new Netmail Credits.\n"},
    {'1', "Time Bank Time Balance", "Add time to Time Balance.", "Set specific Time Balance.",
     "\n\x07"
     "Enter number of minutes to add to the Time Balance.\n",
     "\n\x07"
     "Enter the new Time Balance.\n"},
    {'2', "Time Bank KByte Balance", "Add KBytes to Kbyte Balance.", "Set specific KByte Balance.",
     "\n\x07"
     "Enter amount of KBytes to add to the KByte Balance.\n",
     "\n\x07"
     "Enter the new KByte Balance.\n"},
    {'3', "Time Bank Time Loaned", "Reduce minutes in Time Loaned.", "Set specific Time Loaned.",
     "\n\x07"
     "Enter number of minutes to remove from the Time Loaned.\n",
     "\n\x07"
     "Enter the new Time Loaned.\n"},
    {'4', "Time Bank KByte Loaned", "Reduce KBytes in KByte Loaned.", "Set specific KByte Loaned.",
     "\n\x07"
     "Enter amount of KBytes to remove from the KByte Loaned.\n",
     "\n\x07"
     "Enter the new KByte Loaned.\n"},
};

// Choice lists and prompts carry colour bytes, so they go out as the format
// itself; none of them holds a '%'.
void PrintColoured(const char* text) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  HostPrint(text);
#pragma GCC diagnostic pop
}

void DrawFieldMenu() {
  // The access and expiration flag entries never write NewText, so without this they would carry
  // along the text of an earlier change.
  GlobalChange.NewText[0] = 0;
  HostPrint("\f\x02                                Global Functions\n");
  HostPrint("\x07%s\n", GlobalRule);
  HostPrint("                        Select Field To Globally Change\n");
  for (const MenuLine& line : FieldMenu) {
    // A row without a right key has a null right text, which must not reach a %s.
    if (line.rightKey)
      HostPrint("\x01%c\x03>  \x06%-35s\x01%c\x03>  \x06%s\n", line.leftKey, line.left, line.rightKey, line.right);
    else HostPrint("\x01%c\x03>  \x06%s\n", line.leftKey, line.left);
  }
  // The literal is split after a colour byte because a hex escape takes in every hex digit that
  // follows: "\x01E" would be the single byte 0x1E, not colour 1 and an E. The same holds before A
  // to F and digits elsewhere in these screens.
  HostPrint("\n\n\x01Z \x03- \x07Help   \x01"
            "ESC \x03- \x07"
            "Abort\n");
  HostPrint("\x05Select\x07:");
}

void ShowHelp() {
  HostPrint("\f\x01Global Options Help\n\x07%s\n\n", GlobalRule);
  HostPrint("\x06The Global Options menu allows you to globally change the users' setting.\n"
            "The first step is to select which field you wish to globally change.  Enter the\n");
  HostPrint("new data for this field.  Next, select which users you wish to apply this\n"
            "change to.  This is done by selecting certain requirements for the user to be\n"
            "modified.\n\n\x07");
  HostPrint("\nPress \x04[\x01"
            "Enter\x04] \x07To Continue...\t");
}

void ShowNotAvailable() {
  HostPrint("\f\x07This function is not yet available...Please wait for the next version.\n"
            "Press \x03[\x01"
            "Enter\x03]\x07 to continue.\t");
}

void Heading(const char* title, const char* noun) {
  HostPrint("\f\x06Global Change %s\n\x07%s", title, GlobalRule);
  HostPrint("\n\x02"
            "Enter new %s.  \x07(Press ENTER to abort.)\n",
            noun);
}

// A text typed from empty; nothing typed aborts.
bool TextEntry(const char* title, const char* noun, int maxLength, int mode) {
  Heading(title, noun);
  GlobalChange.NewText[0] = 0;
  // The largest maxLength in use is 79, for the comment, which with the closing zero just fills
  // the 80 bytes of NewText.
  EditLine(GlobalChange.NewText, maxLength, mode, sizeof GlobalChange.NewText);
  return GlobalChange.NewText[0] != 0;
}

// A number of up to five digits; nothing typed aborts. Under the caller's
// cap a level above his own would raise users above him: refused.
bool LevelEntry(const char* title) {
  // The title serves as the noun too. A typed 0 is a valid level and goes on, since TextEntry
  // looks only at whether there is text.
  if (!TextEntry(title, title, 5, EditDigits | EditOverwrite)) return false;
  GlobalChange.NewNumber = TypedNumber(GlobalChange.NewText);
  // The comparison comes after the clamp: a typed 99999 is checked as 65535. A refused level stays
  // in NewNumber, but the false returned ends the command before the filter screen opens.
  uint16_t highest = HighestLevelToGive(0);
  if (GlobalChange.NewNumber <= highest) return true;
  HostPrint("\n\x04No level above your own (%u) can be given: nothing was changed.\n\x07Press [\x01"
            "Enter\x07] to continue.\t",
            unsigned{highest});
  return false;
}

// One digit from a list; Enter aborts.
bool ChoiceEntry(const char* title, const Choices& choices) {
  Heading(title, title);
  PrintChoices(choices);
  char key = HostWaitKeys("012\r");
  if (key == '\r') return false;
  // The choice is kept as a one-character text, '2' for the third name; NewNumber is left alone.
  GlobalChange.NewText[0] = key;
  GlobalChange.NewText[1] = 0;
  return true;
}

// Under the caller's cap only his own flags switch on.
bool FlagsEntry(const char* title, const char* noun, uint32_t mayRaise) {
  Heading(title, noun);
  uint32_t flags = 0;
  // The panel starts at row 4, just below the title, the rule and the prompt. It works on a local
  // copy that begins with no flags, so leaving it without a flag set counts as an abort.
  FlagPanel(1, 4, flags, mayRaise);
  GlobalChange.NewFlags = flags;
  return flags != 0;
}

// Takes the flag's number into NewNumber, then whether to set or clear it into ChangeMode. Only
// the first step can be aborted: the second accepts nothing but 1 or 2.
bool UserFlagEntry() {
  Heading("User Flags", "user flag to change");
  // The 21 flags stand in two columns, 0 beside 11 up to 9 beside 20; flag 10 has no partner and
  // follows on its own line.
  for (int k = 0; k < 10; ++k)
    HostPrint("\x01%d\x07.  \x04%-34s\x01%d\x07. \x04%s\n", k, UserFlagNames[k].menu, k + 11,
              UserFlagNames[k + 11].menu);
  HostPrint("\x01%d\x07. \x04%s\n", 10, UserFlagNames[10].menu);
  HostPrint("\x07Select\x01>");
  GlobalChange.NewText[0] = 0;
  // Numbers of two digits need a line to type in, not a single key. That line also lets through 21
  // to 99, which the check below treats as an abort, keeping NewNumber within UserFlagNames.
  EditLine(GlobalChange.NewText, 2, EditDigits, sizeof GlobalChange.NewText);
  if (GlobalChange.NewText[0] == 0) return false;
  GlobalChange.NewNumber = TypedNumber(GlobalChange.NewText);
  if (GlobalChange.NewNumber > 20) return false;
  HostPrint("\n\x07"
            "1\x03)  \x06Set to Yes\n\x07"
            "2\x03)  \x06"
            "Clear to No\n\x07Select> ");
  GlobalChange.ChangeMode = HostWaitKeys("12") == '1' ? ChangeModes::First : ChangeModes::Second;
  return true;
}

bool LogLevelEntry() {
  Heading("Log Level", "Log Level");
  PrintChoices(LogLevelChoices);
  GlobalChange.NewText[0] = 0;
  EditLine(GlobalChange.NewText, 1, EditDigits, sizeof GlobalChange.NewText);
  // Tested before the conversion, because an empty text would otherwise pass as log level 0.
  if (GlobalChange.NewText[0] == 0) return false;
  GlobalChange.NewNumber = TypedNumber(GlobalChange.NewText);
  return true;
}

// Both keys share this screen: the key names which set of expiration flags is changed, and the
// mode whether the chosen flags are switched on or off in it.
bool ExpFlagsEntry(char key) {
  const char* title = key == 'U' ? "Expiration Flags On" : "Expiration Flags Off";
  Heading(title, title);
  HostPrint("\x01"
            "1\x07.  \x04"
            "Enable Flags\n\x01"
            "2\x07.  \x04"
            "Disable Flags\n\x07Select\x01>");
  char option = HostWaitKeys("12\r");
  if (option == '\r') return false;
  GlobalChange.ChangeMode = option == '1' ? ChangeModes::First : ChangeModes::Second;
  HostPrint("\n\x07"
            "Enter \x22%s\x22 to turn %s.\n",
            title, option == '1' ? "on" : "off");
  uint32_t flags = 0;
  // The caller's cap applies in one case of four, enabling flags under key U. Disabling them
  // there, or either option under V, offers all 32 bits. Row 8 follows the heading, the two
  // options, the Select line and the prompt.
  FlagPanel(1, 8, flags, option == '1' && key == 'U' ? FlagsToGive(0) : ~0u);
  GlobalChange.NewFlags = flags;
  return flags != 0;
}

// The own-options screens; returns the option key, '0' for Abort.
char OptionEntry(const OptionScreen& screen) {
  HostPrint("\f\x06Global Change %s\n\x07%s", screen.title, GlobalRule);
  HostPrint("\n\x01"
            "1\x07)  \x02%s\n\x01"
            "2\x07)  \x02%s\n\x01"
            "0\x07)  \x02"
            "Abort.\n\x07Select\x01>",
            screen.option1, screen.option2);
  // The key comes back as a character, so callers must test for '0' before they turn it into a
  // mode; anything but '1' would count as the second option.
  return HostWaitKeys("120");
}

// Serves the credit, the balances and the loaned amounts. Abort works only on the option screen:
// after that, Enter alone gives 0, which under the second option sets the field to 0.
bool AmountEntry(const OptionScreen& screen) {
  char option = OptionEntry(screen);
  if (option == '0') return false;
  GlobalChange.NewNumber = 0;
  GlobalChange.NewText[0] = 0;
  GlobalChange.ChangeMode = option == '1' ? ChangeModes::First : ChangeModes::Second;
  PrintColoured(option == '1' ? screen.prompt1 : screen.prompt2);
  EditLine(GlobalChange.NewText, 5, EditDigits | EditOverwrite, sizeof GlobalChange.NewText);
  GlobalChange.NewNumber = TypedNumber(GlobalChange.NewText);  // nothing typed is the amount 0
  return true;
}

bool ExpDateEntry(const OptionScreen& screen) {
  char option = OptionEntry(screen);
  if (option == '0') return false;
  // Zeroed so that the date editor starts from the same 00/00/00 that is drawn for it below.
  GlobalChange.NewExpDate = RecordDate{0, 0, 0};
  GlobalChange.NewNumber = 0;
  GlobalChange.NewText[0] = 0;
  if (option == '1') {
    GlobalChange.ChangeMode = ChangeModes::First;
    PrintColoured(screen.prompt1);
    EditLine(GlobalChange.NewText, 4, EditDigits | EditOverwrite, sizeof GlobalChange.NewText);
    // Unlike in AmountEntry, nothing typed aborts here. Four digits limit the addition to 9999
    // days.
    if (GlobalChange.NewText[0] == 0) return false;
    GlobalChange.NewNumber = TypedNumber(GlobalChange.NewText);
    return true;
  }
  GlobalChange.ChangeMode = ChangeModes::Second;
  PrintColoured(screen.prompt2);
  HostPrint("\x07"
            "00\x03/\x07"
            "00\x03/\x07"
            "00");
  // Back to the start of the 00/00/00 just printed. The row is fixed, so a line added to the
  // option screen or to this prompt must move it as well.
  HostGotoXY(1, 7);
  EditDateTime(&GlobalChange.NewExpDate.Day, KindDate);
  return true;  // any date goes on, 00/00/00 included
}

// ValueEntry dereferences the result without a test, so S, W and 1 to 4 must keep their rows in
// OptionScreens.
const OptionScreen* FindOptionScreen(char key) {
  for (const OptionScreen& screen : OptionScreens)
    if (screen.key == key) return &screen;
  return nullptr;
}

// The value entry of a field key; false when the caller aborted.
bool ValueEntry(char key) {
  switch (key) {
    case 'A': return LevelEntry("User Level");
    case 'B': return TextEntry("Alias", "Alias", 35, EditAny);
    case 'C': return TextEntry("Country", "Country", 25, EditAny);
    case 'D': return TextEntry("State", "State", 25, EditAny);
    case 'E': return TextEntry("City", "City", 25, EditAny);
    case 'F': return TextEntry("Company", "Company", 50, EditAny);
    case 'G': return TextEntry("Comment", "Comment", 79, EditAny);
    case 'H': return TextEntry("Foward To", "foward to user", 35, EditAny);
    case 'I': return ChoiceEntry("Sex", SexChoices);
    case 'J': return ChoiceEntry("Date Format", DateFormatChoices);
    case 'K': return TextEntry("Default Protocol", "Default Protocol", 1, EditUpper);
    case 'L': return TextEntry("Language", "Language", 8, EditUpper);
    case 'M': return FlagsEntry("Access Flags On", "access flags to turn on", FlagsToGive(0));
    // Switching flags off is not held to the caller's own flags: all 32 bits are offered, where
    // key M passes FlagsToGive.
    case 'N': return FlagsEntry("Access Flags Off", "access flags to turn off", ~0u);
    case 'O': return UserFlagEntry();
    case 'P': return LogLevelEntry();
    case 'S': return ExpDateEntry(*FindOptionScreen('S'));
    case 'T': return LevelEntry("Expiration Level");
    case 'U':
    case 'V': return ExpFlagsEntry(key);
    case 'W':
    case '1':
    case '2':
    case '3':
    case '4': return AmountEntry(*FindOptionScreen(key));
    case '5': return ChoiceEntry("Check For New Mail", NoYesAskChoices);
    case '6': return ChoiceEntry("Check For New Files", NoYesAskChoices);
    default: return false;
  }
}

}  // namespace

// Makes one change per call: pick the field, enter its value, then hand over to the filter screen.
// Only the help returns to the menu; an abort at any entry leaves the command.
void RunGlobalChanges() {
  for (;;) {
    DrawFieldMenu();
    char key = HostWaitKeys("ABCDEFGHIJKLMNOPQRSTUVWZ123456\x1b");
    if (key == '\x1b') return;
    if (key == 'Z') {
      ShowHelp();
      continue;
    }
    if (key == 'Q' || key == 'R') {
      ShowNotAvailable();
      return;
    }
    if (!ValueEntry(key)) return;
    // Stored only once the value is complete, so after an aborted entry FieldKey still names the
    // earlier change, even if other members have been overwritten.
    GlobalChange.FieldKey = key;
    EditFilterCriteria();
    return;
  }
}
