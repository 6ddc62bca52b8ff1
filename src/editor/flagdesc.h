// The editor of the 32 access-flag descriptions in FLAGDESC.PB.
#pragma once

void EditFlagDescriptions();
// The same screen to read only (the flag help of a capped caller): any key leaves.
void ShowFlagDescriptions();
