// The demo BBS system directory: a user base of about forty callers, the
// validation templates, the flag descriptions, the list of users on line and
// the validation message files, the same bytes on every run.
#pragma once
#include <string>
#include <vector>

struct DemoFile {
  std::string name;  // relative to the system directory, e.g. "MSGS/NEWUSER.VMG"
  std::string bytes;
};

// Every file of the demo, in the order written.
std::vector<DemoFile> DemoFiles();

// Writes the demo into dir, making it (and MSGS) when missing. Never
// overwrites: a directory that already holds a user base or any of the
// demo's files is refused with one line in error, and nothing is written.
bool MakeDemo(const std::string& dir, std::string& error);
