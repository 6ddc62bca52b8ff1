// The access-flag toggle panel and the user-flag toggle.
#pragma once
#include <cstdint>

void FlagPanel(int column, int row, uint32_t& flags);
// Flips one UserFlags bit of EditRecord and prints Yes or No at (column, row).
void ToggleUserFlag(uint32_t mask, int column, int row);
