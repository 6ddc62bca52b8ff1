/*
 * Makes the two-ended links the tests talk over and puts the remote backend on one of them.
 * StartRemoteCaller builds on SocketPair and gives the second end to RemoteStart. The fixture's
 * TearDown stops the backend before it closes either descriptor.
 */
#include "line.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "host/io/console.h"

namespace testutil {

bool OpenPty(int& master, int& slave, int rows, int columns) {
  winsize ws{uint16_t(rows), uint16_t(columns), 0, 0};
  // The row count alone decides: with 0 rows no size is passed, whatever columns says.
  if (openpty(&master, &slave, nullptr, nullptr, rows ? &ws : nullptr) != 0) return false;
  return fcntl(master, F_SETFD, FD_CLOEXEC) == 0;
}

bool SocketPair(int& caller, int& door, int type) {
  int s[2];
  if (socketpair(AF_UNIX, type, 0, s) != 0) return false;
  caller = s[0];
  door = s[1];
  return fcntl(caller, F_SETFD, FD_CLOEXEC) == 0;
}

bool StartRemoteCaller(RemoteSettings r, int& caller, int& door, std::string& error, int type) {
  if (!SocketPair(caller, door, type)) {
    error = "no socket pair";
    return false;
  }
  r.inFd = r.outFd = door;
  return RemoteStart(r, error);
}

}  // namespace testutil

void RemoteCallerFixture::SetUp() {
  HostFixture::SetUp();
  HostSettings s;
  s.remoteLink = 1;
  StartWith({testutil::MakeUser(0, "Sysop")}, s);
}

void RemoteCallerFixture::TearDown() {
  RemoteStop();
  ConsoleStop();
  if (caller >= 0) close(caller);
  if (door >= 0) close(door);
  caller = door = -1;
  HostFixture::TearDown();
}
