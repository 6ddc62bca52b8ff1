// The BBS's shared data files (TEMPLATE.PB, FLAGDESC.PB, ONLINE.PRO), opened
// with DOS sharing modes that every node respects.
#pragma once
#include <cstdint>
#include <string>

constexpr uint8_t ReadShared = 0x20;      // read; others may read, not write
constexpr uint8_t WriteExclusive = 0x11;  // write; nobody else reads or writes

// Handle of the open file, or 0 when the file or its directory does not exist.
// Any other failure ends the run with a fatal message.
int OpenDataFile(const char* name, uint8_t mode);
void CloseDataFile(int handle);

// The path of NAME in DIR (which ends in '/'): as written when it exists,
// otherwise a file of DIR whose name differs only in letter case (systems
// copied from DOS); as written when there is none.
std::string ResolveCase(const std::string& dir, const std::string& name);
