// The access-flag toggle panel and the user-flag toggle.
#pragma once
#include <cstdint>

// Ctrl-F in the panel calls this: the editor sets it to show the flag
// descriptions and put its page back. Null: Ctrl-F only redraws the panel.
extern void (*FlagPanelHelp)();

// mayRaise: the flags a key may switch on; a key of another flag that is
// off leaves it off and says so on the panel's frame.
void FlagPanel(int column, int row, uint32_t& flags, uint32_t mayRaise = ~0u);
// The same panel on a set stored as four little-endian bytes, such as a flag
// set inside the packed user record, so that a page drawn under the panel
// (after the flag help) shows the toggles made so far.
void FlagPanelBytes(int column, int row, uint8_t* flagSet, uint32_t mayRaise = ~0u);
// Flips one UserFlags bit of EditRecord and prints Yes or No at (column, row).
void ToggleUserFlag(uint32_t mask, int column, int row);
