#include "host/host.h"

int HostFindText(const char*, const char*, int) { return -1; }
void HostPostMessage(const char*, const char*, const char*, int, int) {}
void HostComposeMessage() {}
void HostMenuFunction(int, const char*) {}
