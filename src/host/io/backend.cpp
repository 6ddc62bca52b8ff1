/*
 * Keeps the one active backend; installing another bumps the serial and restores 25 rows.
 */
#include "host/io/backend.h"

HostBackend Backend;
uint32_t BackendSerial;
RemoteKeys BackendRemoteKeys = RemoteKeys::Bbs;
int TerminalRows = 25;

void HostUseBackend(const HostBackend& backend) {
  Backend = backend;
  ++BackendSerial;
  TerminalRows = 25;
}

void EndRun() {
  Backend.Flush();
  throw HostExit{};
}
