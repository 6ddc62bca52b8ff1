// The access-flag toggle panel and the user-flag toggle.
#include "input/flag_panel.h"

#include <cstring>

#include "host/host.h"
#include "record/edit_state.h"

void (*FlagPanelHelp)();

namespace {

const char PanelKeys[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456\r\x1b\x06";

uint32_t LoadSet(const uint8_t* bytes) { return LoadField<uint32_t>(bytes); }
void StoreSet(uint8_t* bytes, uint32_t v) { StoreField(bytes, v); }

void DrawPanel(int column, int row, uint32_t flags) {
  HostGotoXY(column, row);
  HostPrint("\x01\xC9\xB5 \x03Press A..Z, 1..6 To Toggle\x01 \xC6\xCD\xCD\xCD\xCD\xBB");
  HostGotoXY(column, row + 1);
  HostPrint("\xBA                                  \xBA");
  HostGotoXY(column, row + 2);
  HostPrint("\xC8\xB5 \x03"
            "Ctrl-F - Flag Help\x01 \xC6"
            "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\x07");
  HostGotoXY(column + 2, row + 1);
  HostSetColor(0x1F);
  for (int n = 1; n <= 32; ++n) {
    if (flags & FlagBit(n)) HostPrint("%c", FlagLetter(n));
    else HostPrint("-");
  }
}

// On the frame's bottom right, where a refused flag is told.
void TellNotHeld(int column, int row) {
  // The ten characters of the notice fill columns 24 to 33 of the frame, inside the plain line
  // that runs from 23 to 34, so the help text and the corner stay whole. It stands until the panel
  // is drawn again.
  HostGotoXY(column + 24, row + 2);
  HostPrint("\x01\xB5\x04Not held\x01\xC6");
  HostSetColor(0x1F);  // the toggles' colour
}

}  // namespace

// Every toggle is written to flagSet at once and the set is read afresh for each key, so there is
// nothing to cancel: Escape leaves with the changes kept, just as Enter does.
void FlagPanelBytes(int column, int row, uint8_t* flagSet, uint32_t mayRaise) {
  for (;;) {
    DrawPanel(column, row, LoadSet(flagSet));
    for (;;) {
      char key = HostWaitKeys(PanelKeys);
      if (key == '\r' || key == '\x1b') return;
      if (key == '\x06') {
        // The help screen replaces the page; the panel is drawn again after it.
        if (FlagPanelHelp) FlagPanelHelp();
        break;
      }
      int n = FlagNumber(key);
      if (n == 0) continue;
      uint32_t flags = LoadSet(flagSet);
      // DrawPanel puts flag 1 at column + 2, hence the 1 + n: flag 32 falls on column + 33.
      HostGotoXY(column + 1 + n, row + 1);
      // Clearing is tested before mayRaise, so a flag that may not be raised can still be switched
      // off, but then not on again in this call.
      if (flags & FlagBit(n)) {
        StoreSet(flagSet, flags & ~FlagBit(n));
        HostPrint("-");
      } else if (!(mayRaise & FlagBit(n))) {
        TellNotHeld(column, row);
      } else {
        StoreSet(flagSet, flags | FlagBit(n));
        HostPrint("%c", key);
      }
    }
  }
}

void FlagPanel(int column, int row, uint32_t& flags, uint32_t mayRaise) {
  FlagPanelBytes(column, row, reinterpret_cast<uint8_t*>(&flags), mayRaise);
}

// A mask of several bits counts as on when one of them is set, and all are then cleared together.
// "No " is padded to cover the "Yes".
void ToggleUserFlag(uint32_t mask, int column, int row) {
  HostGotoXY(column, row);
  if (EditRecord.UserFlags & mask) {
    EditRecord.UserFlags &= ~mask;
    HostPrint("\x06No ");
  } else {
    EditRecord.UserFlags |= mask;
    HostPrint("\x06Yes");
  }
}
