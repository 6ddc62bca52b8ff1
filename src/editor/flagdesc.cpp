#include "editor/flagdesc.h"

void EditFlagDescriptions() {}
