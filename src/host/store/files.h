// File helpers every store of the host uses, and the system's data-file
// access with them: names looked up in either case (systems copied from
// DOS), whole reads and writes, open file description locks, and a guard
// that closes a descriptor when the run ends from inside a wait.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A directory path with the trailing '/' added.
std::string WithSlash(std::string dir);

// The path of NAME in DIR (which ends in '/'): as written when it exists,
// otherwise a file of DIR whose name differs only in letter case; as
// written when there is none.
std::string ResolveCase(const std::string& dir, const std::string& name);
// The same for a whole path: its last part is looked up in its directory.
std::string ResolvePath(const std::string& path);

// The whole file into out; false with errno set when it cannot be read.
// A file larger than limit stops after limit + 1 bytes, so that the caller
// can tell it is too large without reading it all.
bool ReadWholeFile(const std::string& path, std::string& out, size_t limit = SIZE_MAX);
// Up to count bytes from offset; fewer only at the end of the file or on an
// error. The number of bytes read.
size_t ReadAt(int fd, void* buffer, size_t count, off_t offset);

// All the bytes, however many writes it takes; a short write goes on with
// the rest, so that a real failure shows its own error. False with errno
// set (ENOSPC when the file takes nothing more). A descriptor that would
// block is waited for up to stallMs; abandon, when given, is asked before
// every write and stops the write when it says so.
bool WriteAll(int fd, const char* bytes, size_t count, int stallMs = 0, bool (*abandon)() = nullptr);
bool WriteAll(int fd, const std::string& bytes);
bool WriteAllAt(int fd, const void* bytes, size_t count, off_t offset);

// An open file description lock on length bytes from start (0: to the end
// of the file): it belongs to this open file alone, so closing another
// descriptor of the file never drops it, and two opens in one process
// conflict just as two nodes do. With wait the call blocks until the lock
// is had. 0 or -1 with errno set (EAGAIN or EACCES: held by another).
int LockRange(int fd, short type, off_t start, off_t length, bool wait);

// Closes the descriptor it holds when it goes out of scope, also when the
// run ends through ExitToHost from a wait while the file is open.
struct FdGuard {
  int fd = -1;
  FdGuard() = default;
  explicit FdGuard(int descriptor) : fd(descriptor) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard();
  // Gives the descriptor back to the caller, who closes it.
  int Release();
};
