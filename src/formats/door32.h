// DOOR32.SYS, the drop file with which a BBS starts a door: eleven lines
// telling how the caller is connected, which user record is his and on
// which node he is.
#pragma once
#include <string>
#include <string_view>

// The lines this host reads, numbered from 1 as the file's documentation does.
constexpr int Door32LineCount = 11;
constexpr int Door32CommTypeLine = 1;  // 0 local, 1 serial, 2 telnet
constexpr int Door32HandleLine = 2;    // the caller's socket, an inherited descriptor
constexpr int Door32RecordLine = 5;    // the caller's user record, from 1
constexpr int Door32LevelLine = 8;     // the caller's security level
constexpr int Door32NodeLine = 11;

constexpr int Door32Local = 0;
constexpr int Door32Telnet = 2;

struct Door32Info {
  std::string path;    // the file that was read
  int commType = 0;    // Door32Local or Door32Telnet
  int handle = -1;     // telnet: the caller's socket, an inherited descriptor
  int userRecord = 0;  // the caller's user record, from 0
  int node = 0;        // the node the caller is on
  // What the BBS granted this session; -1 when line 8 is no number (only a
  // capped run needs it, and refuses then).
  int securityLevel = -1;
};

// The checks on the text alone. False with one line in error naming the
// file and the line.
bool ParseDoor32(const std::string& path, std::string_view text, Door32Info& info, std::string& error);
