// DOOR32.SYS, the drop file with which a BBS starts a door: how the caller
// is connected, which user record is his and on which node he is.
#pragma once
#include <string>
#include <string_view>

constexpr int Door32Local = 0;
constexpr int Door32Telnet = 2;

struct Door32Info {
  std::string path;    // the file that was read
  int commType = 0;    // Door32Local or Door32Telnet
  int handle = -1;     // telnet: the caller's socket, an inherited descriptor
  int userRecord = 0;  // the caller's user record, from 0
  int node = 0;        // the node the caller is on
};

// Reads the drop file at path (or the file of its directory whose name
// differs only in letter case) and checks a telnet descriptor is an open
// stream socket. False with one line in error naming the file and the line.
bool ReadDoor32(const std::string& path, Door32Info& info, std::string& error);
// The checks on the text alone, without the descriptor's.
bool ParseDoor32(const std::string& path, std::string_view text, Door32Info& info, std::string& error);
