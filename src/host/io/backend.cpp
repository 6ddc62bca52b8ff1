#include "host/io/backend.h"

HostBackend Backend;
uint32_t BackendSerial;
RemoteKeys BackendRemoteKeys = RemoteKeys::Bbs;

void HostUseBackend(const HostBackend& backend) {
  Backend = backend;
  ++BackendSerial;
}

void EndRun() {
  Backend.Flush();
  throw HostExit{};
}
