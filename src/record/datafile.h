// The BBS's shared data files (TEMPLATE.PB, FLAGDESC.PB, ONLINE.PRO), opened
// with DOS sharing modes that every node respects.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

constexpr uint8_t ReadShared = 0x20;      // read; others may read, not write
constexpr uint8_t WriteExclusive = 0x11;  // write; nobody else reads or writes
// Added to a mode: a missing file is created (mode 0644) instead of giving 0.
// Nothing is ever truncated: a writer rewrites the file's bytes after the
// open, when its lock is held. A missing directory still gives 0.
constexpr uint8_t CreateIfMissing = 0x80;

// Handle of the open file, or 0 when the file or its directory does not exist.
// Any other failure ends the run with a fatal message.
//
// On POSIX the sharing modes are open file description locks on the whole
// file (shared for ReadShared, exclusive for WriteExclusive), held until
// CloseDataFile: every node and every other program using POSIX locks
// respects them, and closing another descriptor of the file keeps them.
// A file held by a conflicting lock is busy: it is tried 120 times with a
// pause of HostDelay(250) after each try. A name not found as written is
// looked up in its directory without regard to letter case (ResolvePath).
int OpenDataFile(const char* name, uint8_t mode);
void CloseDataFile(int handle);

// True when any later write to the file must show in its times: the times in
// ST lie further behind NOW than the steps in which the file system moves
// them. Whole-second times (FAT keeps even seconds) may stand still for two
// seconds; finer ones move at least every 100 ms.
bool TimesSettled(const struct stat& st, const timespec& now);
