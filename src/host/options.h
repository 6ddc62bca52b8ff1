// The host program's command line.
#pragma once
#include <string>

#include "host/backend.h"

struct Options {
  HostSettings settings;
  bool help = false;
  std::string makeDemo;  // --make-demo DIR: write the demo system and stop
};

// What `torvex --help` prints.
extern const char* const UsageText;

// Reads main's arguments (argv[0] is the program). On a bad argument returns
// false with one line in error naming it.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);
