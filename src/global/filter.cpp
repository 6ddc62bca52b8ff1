#include "global/global.h"

FilterCriteriaState FilterCriteria;

void EditFilterCriteria() {}
bool UserMatchesFilter(uint16_t) { return false; }
