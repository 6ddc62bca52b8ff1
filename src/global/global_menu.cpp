#include "global/global.h"

GlobalChangeState GlobalChange;

void RunGlobalChanges() {}
