// The system's top level: title screen, terminal check, main menu, and the
// editor's command loop over one user record at a time.
#include "editor/editor.h"

#include <cstring>
#include <iterator>
#include <string>

#include "editor/field_edit.h"
#include "editor/flagdesc.h"
#include "editor/guard_box.h"
#include "editor/pages.h"
#include "editor/search.h"
#include "editor/validate.h"
#include "formats/version.h"
#include "global/global.h"
#include "host/host.h"
#include "input/flag_panel.h"
#include "input/keys.h"
#include "record/cap.h"
#include "record/edit_state.h"

bool SearchActive;
char SearchText[41];
uint32_t ListTop;

namespace {

// Ctrl-F in a flag panel: the descriptions replace the page, which is put
// back. A capped caller only reads them.
void ShowFlagHelp() {
  if (CallerCapped) ShowFlagDescriptions();
  else EditFlagDescriptions();
  DrawRecordPage();
}

}  // namespace

void ResetSystemState() {
  SearchActive = false;
  SearchText[0] = 0;
  LoadedValid = false;
  FlagPanelHelp = ShowFlagHelp;
}

int TorvexEntry(uint16_t, uint16_t, uint16_t) {
  FlagPanelHelp = ShowFlagHelp;
  RunMainMenu();
  return 0;
}

// ---- Title screen and main menu ----

namespace {

std::string Centred(const std::string& text) { return std::string((80 - text.size()) / 2, ' ') + text; }

void TitleScreen() {
  HostSetColor(0x0B);
  HostPrint("\f%37sTORVEX\n", "");
  HostPrint("\x01%34sVersion %d.%02d\n", "", TorvexVersionMajor, TorvexVersionMinor);
  HostPrint("\x07%s\n%s\n", Centred("Full-Screen User Record Editor").c_str(),
            Centred("Pages, Search, Validation and Global Changes").c_str());
  HostSetColor(0x09);
  HostPrint("%s\n\n", std::string(79, '\xC4').c_str());
}

// Every page needs cursor control: a plain terminal goes back to the BBS.
void RequireAnsiOrAvatar() {
  if (HasAnsiOrAvatar(CurrentUser)) return;
  HostPrint("\x07You must have ANSI or Avatar support to use this program.\n"
            "Press \x01[\x03"
            "Enter\x01] to return to the BBS.\t");
  ExitToHost();
}

char MenuChoice() {
  HostPrint("%32s\x03<U>  \x06User Editor\n\n", "");
  HostPrint("%32s\x03<Q>  \x06Quit\n\n", "");
  HostPrint("%32s\x05Please Select\x07>>", "");
  return HostWaitKeys("UQ");
}

}  // namespace

void RunMainMenu() {
  for (;;) {
    TitleScreen();
    RequireAnsiOrAvatar();
    if (MenuChoice() == 'Q') ExitToHost();
    RunEditor();
  }
}

// ---- Editor commands ----

namespace {

// Where the loop goes on after a command.
enum class Next { Load, Draw, Key, Title };

// Unsaved changes are offered for saving before the record is left.
void Guard() {
  if (RecordModified) GuardRecord();
}

// Under the caller's cap a user above his level is only shown: no field
// of his opens, his password box included.
bool RefusedAboveCaller() {
  if (!AboveCaller(EditRecord)) return false;
  ShowNotice({"This user's level is above your own:", "the record is shown read only."});
  return true;
}

Next EditField() {
  if (RefusedAboveCaller()) return Next::Draw;
  RecordModified = true;  // even if the editor leaves the field as it was
  return EditCurrentField() ? Next::Draw : Next::Key;
}

// The marker moves without a redraw of the page.
Next MoveField(int step) {
  GotoMarker();
  HostPrint(" ");
  int count = PageFieldCount(CurrentPage);
  CurrentField += step;
  if (CurrentField < 1) CurrentField = count;
  if (CurrentField > count) CurrentField = 1;
  GotoMarker();
  HostPrint("\x01>");
  return Next::Key;
}
Next PreviousField() { return MoveField(-1); }
Next NextField() { return MoveField(1); }

// Records wrap around at both ends; a number outside the base (a list pick
// past the end) wraps like the end it lies beyond.
Next PreviousRecord() {
  Guard();
  bool wraps = CurrentRecord <= 0 || CurrentRecord >= NumUsers;
  CurrentRecord = static_cast<int16_t>(wraps ? NumUsers - 1 : CurrentRecord - 1);
  return Next::Load;
}
Next NextRecord() {
  Guard();
  CurrentRecord = static_cast<int16_t>(CurrentRecord >= NumUsers - 1 ? 0 : CurrentRecord + 1);
  return Next::Load;
}

Next ShowPage(int page) {
  CurrentPage = page;
  CurrentField = 1;
  return Next::Draw;
}
Next FirstPage() { return ShowPage(1); }
Next ThirdPage() { return ShowPage(3); }
Next NextPage() { return ShowPage(CurrentPage % 3 + 1); }
Next PreviousPage() { return ShowPage(CurrentPage == 1 ? 3 : CurrentPage - 1); }

Next Help() {
  HostPrint("\f\x06%31sAvailable Commands\n\x01%s\n", "", std::string(79, '\xC4').c_str());
  HostPrint("\x03[\x01G\x03] \x07Global Functions\n"
            "\x03[\x01S\x03] \x07Search (Searches the following text fields:  Name, Alias, Country,\n"
            "    State, City, Company, Address, Comment, Phone Number)\n"
            "\x03[\x01"
            "A\x03] \x07Search Again\n");
  HostPrint("\x03[\x01J\x03] \x07Jump To Record Number\n"
            "\x03[\x01"
            "F\x03] \x07Jump To First Record\n"
            "\x03[\x01L\x03] \x07Jump To Last Record\n"
            "\x03[\x01"
            "E\x03] \x07"
            "Edit Flag Descriptions\n"
            "\x03[\x01V\x03] \x07Validate\n"
            "\x03[\x01U\x03] \x07List User Records\n"
            "\x03[\x01"
            "C\x03] \x07"
            "Create New User\n");
  HostPrint("\x03[\x01"
            "1\x03] \x07Goto first page\n"
            "\x03[\x01"
            "3\x03] \x07Goto third page\n"
            "\x03[\x01N\x03] \x07Next Page\n"
            "\x03[\x01P\x03] \x07Previous Page\n");
  HostPrint("Use \x01left\x07 and \x01right\x07 arrow keys or keypad to choose next user.\n"
            "Use \x01up\x07 and \x01"
            "down\x07 arrow keys or keypad to select field to edit.\n"
            "Press \x01"
            "ENTER\x07 to edit a field\n");
  HostPrint("\nPress \x04[\x01"
            "Enter\x04] \x07To Continue...\t");
  return Next::Draw;
}

Next Quit() {
  Guard();
  return Next::Title;
}

// The new record is stored at once, empty, as the new last record; its
// fields are filled by ordinary editing. Its place is the user base's real
// end when it is written (another node may have added users since), and a
// full base is refused.
Next CreateUser() {
  Guard();
  UserRecord added{};
  if (HostAppendUser(added)) CurrentRecord = static_cast<int16_t>(added.RecordNo);
  return Next::Load;
}

Next GlobalChanges() {
  Guard();
  RunGlobalChanges();
  return Next::Load;
}

Next Search() {
  Guard();
  SearchCommand();
  return Next::Draw;
}

// Before any search there is nothing to repeat: no guard, nothing read.
Next SearchAgain() {
  if (SearchActive) {
    Guard();
    SearchAgainCommand();
  }
  return Next::Draw;
}

Next Jump() {
  Guard();
  JumpCommand();
  return Next::Load;
}
Next First() {
  Guard();
  FirstCommand();
  return Next::Load;
}
Next Last() {
  Guard();
  LastCommand();
  return Next::Load;
}
Next UserList() {
  Guard();
  UserListCommand();
  return Next::Load;
}
Next Validate() {
  if (!RefusedAboveCaller()) ValidateCommand();
  return Next::Draw;
}
// The descriptions are the whole BBS's: a capped caller may not change them.
Next FlagDescriptions() {
  if (CallerCapped) ShowNotice({"The flag descriptions are the whole BBS's:", "only the sysop edits them."});
  else EditFlagDescriptions();
  return Next::Draw;
}

struct Command {
  KeyCode key;
  Next (*run)();
};

// Remote callers send letters in either case, so both are listed.
// clang-format off
constexpr Command Commands[] = {
    {KeyEnter, EditField},
    {KeyUp, PreviousField}, {'8', PreviousField},
    {KeyDown, NextField}, {'2', NextField},
    {KeyLeft, PreviousRecord}, {'4', PreviousRecord},
    {KeyRight, NextRecord}, {'6', NextRecord},
    {'1', FirstPage}, {'3', ThirdPage},
    {'N', NextPage}, {'n', NextPage},
    {'P', PreviousPage}, {'p', PreviousPage},
    {'H', Help}, {'h', Help},
    {'Q', Quit}, {'q', Quit},
    {'E', FlagDescriptions}, {'e', FlagDescriptions},
    {'G', GlobalChanges}, {'g', GlobalChanges},
    {'C', CreateUser}, {'c', CreateUser},
    {'F', First}, {'f', First},
    {'L', Last}, {'l', Last},
    {'J', Jump}, {'j', Jump},
    {'S', Search}, {'s', Search},
    {'A', SearchAgain}, {'a', SearchAgain},
    {'U', UserList}, {'u', UserList},
    {'V', Validate}, {'v', Validate},
};
// clang-format on
static_assert(std::size(Commands) == 39);

const Command* FindCommand(KeyCode key) {
  for (const auto& c : Commands)
    if (c.key == key) return &c;
  return nullptr;
}

}  // namespace

void RunEditor() {
  CurrentPage = 1;
  RecordModified = false;
  CurrentField = 1;
  CurrentRecord = static_cast<int16_t>(StartRecord);
  Next next = Next::Load;
  const Command* command = nullptr;
  for (;;) {
    if (next == Next::Load) ReadEditRecord(CurrentRecord);  // a failed read shows what is there
    if (next != Next::Key) DrawRecordPage();
    // The cursor waits on the marked field; a key that did nothing moves nothing.
    if (next != Next::Key || command) GotoMarkedField();
    command = FindCommand(GetKey());
    // Other nodes add users: every command sees the user base as it is now.
    if (command) HostCountUsers();
    next = command ? command->run() : Next::Key;  // keys without a command are dropped silently
    if (next == Next::Title) return;
  }
}
