// The line between a test and a door: a pseudo-terminal or a socket pair.
// The test's end closes on exec, so that a child started meanwhile holds
// only its own end and the test's hang-up reaches it.
#pragma once
#include <sys/socket.h>

#include <string>

#include "harness.h"
#include "host/io/remote.h"

namespace testutil {

// A fresh pseudo-terminal of rows x columns (0 x 0: no size set).
bool OpenPty(int& master, int& slave, int rows = 25, int columns = 80);
// A connected pair of sockets: the caller's end and the door's.
bool SocketPair(int& caller, int& door, int type = SOCK_STREAM);
// The remote backend started with settings r on the door's end of a fresh
// socket pair; false with why in error.
bool StartRemoteCaller(RemoteSettings r, int& caller, int& door, std::string& error, int type = SOCK_STREAM);

}  // namespace testutil

// The scripted host with the sysop as its one user, on a remote caller's
// link; the test's caller and door ends (StartRemoteCaller) closed after.
class RemoteCallerFixture : public HostFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  int caller = -1, door = -1;
};
