// The editor of the 32 access-flag descriptions in FLAGDESC.PB.
#pragma once

void EditFlagDescriptions();
