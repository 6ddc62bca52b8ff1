// The caller's connection as a BBS hands it to a DOOR32 door.
#pragma once
#include <string>

#include "formats/door32.h"

// Reads the drop file at path (or the file of its directory whose name
// differs only in letter case) and checks a telnet descriptor is an open
// stream socket. False with one line in error naming the file and the line.
bool ReadDoor32(const std::string& path, Door32Info& info, std::string& error);
