// The editor of the 32 access-flag descriptions in FLAGDESC.PB: 40 bytes per
// flag, A to Z then 1 to 6, read whole, shown on one screen, written whole.
#include "editor/flagdesc.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "formats/flag_descriptions.h"
#include "formats/user_record.h"
#include "host/host.h"
#include "input/line_editor.h"
#include "record/datafile.h"

namespace {

constexpr int EntrySize = FlagDescriptionSize;
constexpr int DescriptionWidth = 31;

FlagDescriptionsFile FlagFile;
auto& FlagTable = FlagFile.Entry;
std::string FlagFileName;

void LoadTable() {
  // Cleared first: a short or missing file leaves the rest empty, not the
  // edits of an earlier run that was left with Ctrl-Q.
  std::memset(FlagTable, 0, sizeof FlagTable);
  int fd = OpenDataFile(FlagFileName.c_str(), ReadShared);
  if (fd == 0) return;  // no file yet: start from empty descriptions
  ReadAt(fd, &FlagFile, sizeof FlagFile, 0);
  CloseDataFile(fd);
}

void SaveTable() {
  // Created when missing, so a new system can set up its descriptions here.
  int fd = OpenDataFile(FlagFileName.c_str(), WriteExclusive | CreateIfMissing);
  bool written = fd != 0 && WriteAllAt(fd, &FlagFile, sizeof FlagFile, 0);
  int error = errno;
  if (fd != 0) CloseDataFile(fd);
  // The sysop's edits must not vanish without a word.
  if (!written)
    HostPrint("\n\x04The flag descriptions could not be written to %s: %s\n\x07Press [\x01Enter\x07] "
              "to continue.\t",
              FlagFileName.c_str(), fd == 0 ? "the directory is missing" : std::strerror(error));
}

// An entry read within its 40 bytes, also when it has no terminator.
std::string Description(int i) { return std::string(FlagTable[i], strnlen(FlagTable[i], EntrySize)); }

void DrawScreen(bool editing) {
  HostPrint("\f");
  HostSetColor(0x0F);
  HostPrint(" \xC9\xB5 \x01Select Flag To Edit \x07\xC6"
            "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
            "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
            "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\n");
  for (int i = 0; i < 16; ++i) {
    std::string left = Description(i), right = Description(i + 16);
    // A long description pushes its line past the screen's edge, where the
    // terminal wraps it: each row starts at its own place, so the rows below
    // stay where the editor puts the cursor for them.
    HostGotoXY(1, 2 + i);
    HostPrint(" \xBA \x06%c - \x03%-31s   \x06%c - \x03%-31s  \x07\xBA\n", FlagLetter(i + 1), left.c_str(),
              FlagLetter(i + 17), right.c_str());
  }
  HostGotoXY(1, 18);
  if (!editing) {
    HostPrint(" \xC8\xB5 \x01Press A Key To Return\x07\xC6%s\xBC\n", std::string(52, '\xCD').c_str());
    return;
  }
  HostPrint(" \xC8\xB5 \x01Press ENTER To Quit And Save...Press CTRL-Q To Abort\x07\xC6"
            "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\n");
}

}  // namespace

void ShowFlagDescriptions() {
  FlagFileName = SystemPath + "FLAGDESC.PB";
  LoadTable();
  DrawScreen(false);
  HostAwaitKey();
}

void EditFlagDescriptions() {
  FlagFileName = SystemPath + "FLAGDESC.PB";
  LoadTable();
  for (;;) {
    DrawScreen(true);
    char key = HostWaitKeys("ABCDEFGHIJKLMNOPQRSTUVWXYZ123456\r\x11");
    if (key == '\x11') return;  // the edits are dropped
    if (key == '\r') {
      SaveTable();
      return;
    }
    int i = FlagNumber(key) - 1;
    if (i < 0) continue;
    if (i < 16) HostGotoXY(8, 2 + i);
    else HostGotoXY(46, 2 + i - 16);
    char* entry = FlagTable[i];
    // The editor works on terminated texts: an entry filled to its last byte
    // loses that byte when it is edited, and keeps the rest of a long text.
    // The line editor ends its buffer with a zero; a byte that stood there
    // after the terminator belongs to the file and is put back.
    char last = entry[EntrySize - 1];
    if (strnlen(entry, EntrySize) == EntrySize) last = entry[EntrySize - 1] = 0;
    EditLine(entry, DescriptionWidth, EditAny, EntrySize);
    if (strnlen(entry, EntrySize) < EntrySize - 1) entry[EntrySize - 1] = last;
  }
}
