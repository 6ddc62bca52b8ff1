// Child programs of the tests, the built program above all: started with
// files or our descriptors on their standard input, output and error, run
// to their end or left running as a door for the test to be the caller.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "harness.h"

namespace testutil {

// What a run left: its exit status (-1 when it did not exit), the signal
// that ended it (0 when none), what it wrote on its output and error.
struct Ran {
  int status = -1;
  int signal = 0;
  std::string out, err;
};

// How a child is started. Each standard descriptor is one of ours when set
// (>= 0), else the file named (input read, output and error made afresh),
// else /dev/null for input and ours for output and error.
struct Launch {
  std::vector<std::string> args;  // the program first: looked up on PATH when it names no folder
  int in = -1, out = -1, err = -1;
  std::string inFile, outFile, errFile;
  int door = -1, doorFd = -1;        // our descriptor door stands at doorFd in the child too
  std::vector<std::string> env;      // NAME=value, over our environment
  bool newSession = false;           // a session of its own
  bool controllingTerminal = false;  // ... whose controlling terminal is its input (a pty)
  uid_t user = 0;                    // runs as this user and group (from root)
  rlim_t fileLimit = RLIM_INFINITY;  // the largest file it may write
  bool noCore = false;               // no core file when a signal ends it
  bool ignoreFileLimit = false;      // a write past fileLimit fails, as on a full disk
};

// Starts the child (-1 when it could not): between fork and exec it only
// rearranges descriptors and limits, so that a test with threads may fork.
pid_t StartChild(const Launch& how);
// Starts the child and waits for its end; the output and error files are
// read back into the result.
Ran RunChild(const Launch& how);

}  // namespace testutil

// A demo system directory (sys/) and a folder for temporary files (tmp/),
// for runs of the built program (program). Skipped where the test run did
// not build it: a derived SetUp returns when IsSkipped().
class DemoSystemFixture : public HostFixture {
 protected:
  void SetUp() override;
  std::string program;
};
