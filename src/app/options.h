// The host program's command line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/services/services.h"

struct Options {
  HostSettings settings;
  bool help = false;
  bool version = false;      // --version: print the version and stop
  std::string makeDemo;      // --make-demo DIR: write the demo system and stop
  bool userGiven = false;    // --user was given: it wins over DOOR32.SYS
  bool remoteStdio = false;  // --remote stdio: the caller is on stdin/stdout
  std::string door32;        // --door32 FILE: the BBS's drop file
  bool telnet = false;       // --telnet: the remote stream carries telnet
  bool remoteUtf8 = false;   // --remote-charset utf8
  std::string remoteKeys;    // --remote-keys bbs|vt; empty = not given
  int64_t idleMs = -1;       // --idle-minutes in ms; -1 = not given
  int journalMaxMb = 0;      // --journal-max-mb; 0 = not given
  // A command word after the options (history, undo, ...) and its
  // arguments: the program runs that command instead of the editor.
  std::vector<std::string> command;
};

// A remote caller's default time without a key before the run ends.
constexpr int64_t DefaultIdleMs = 10 * 60 * 1000;

// What `torvex --help` prints.
extern const std::string UsageText;

// Reads main's arguments (argv[0] is the program). On a bad argument returns
// false with one line in error naming it.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);
