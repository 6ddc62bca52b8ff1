#include "record/datafile.h"

int OpenDataFile(const char*, uint8_t) { return 0; }
void CloseDataFile(int) {}
