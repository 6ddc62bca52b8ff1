#include "input/flag_panel.h"

void FlagPanel(int, int, uint32_t&) {}
void ToggleUserFlag(uint32_t, int, int) {}
