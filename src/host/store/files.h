// File helpers every store of the host uses, and the system's data-file
// access with them: names looked up in either case (systems copied from
// DOS), whole reads and writes, open file description locks, and a guard
// that closes a descriptor when the run ends from inside a wait.
#pragma once
#include <sys/stat.h>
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

// How many locks (open file description, process or flock) others hold on
// byte offset of fd's file, read from /proc/locks; -1 when that cannot be
// told.
int LocksHeldOn(int fd, off_t offset);

// 1 when path still names fd's file, 0 when it names another file now, -1
// when it names none (errno set).
int StillNamed(int fd, const std::string& path);

// The mode and owner of the files made beside the user base: a copy of a
// record or a journal entry holds what the base holds, so nobody may read it
// who may not read the base, and the BBS's own user must be able to go on
// with it after a run as root.
struct FileLike {
  mode_t mode = 0600;  // permission bits of a file; never execute
  uid_t owner = uid_t(-1);
  gid_t group = gid_t(-1);
};
// The mode and owner of a file (of the one a new file replaces).
FileLike FileLikeOf(const struct stat& st);
// A directory's mode: the file's, and the search bit wherever the read bit is set.
mode_t DirectoryMode(mode_t fileMode);

// The system directory's files follow the open user base fd (-1: none);
// SystemFiles says what they take now, so a base the sysop narrows while a
// run is open narrows what that run makes from then on.
void FollowUserBase(int fd);
FileLike SystemFiles();

// Gives an open file or directory the owner (where this run may: a run as
// root always can) and then the mode. False with errno set when root could
// not, or the mode could not be set.
bool GiveLike(int fd, const FileLike& like, bool directory);
// Creates the file, which must not exist (flags gain O_CREAT | O_EXCL), with
// like's mode and owner before anything is written to it. -1 with errno set;
// a file it could not give them is removed again.
int CreateFileLike(const std::string& path, int flags, const FileLike& like);
// Opens the file, creating it as CreateFileLike does when it is missing.
int OpenFileLike(const std::string& path, int flags, const FileLike& like);
// Makes the directory and any missing parents, each given like's directory
// mode and owner; a directory that is there is left as it is. False with
// errno set.
bool MakeDirectoryLike(const std::string& path, const FileLike& like);
// MakeDirectoryLike; a directory found wider than like's mode (or, for a run
// as root, of another owner) is narrowed to it, and so is each file in it:
// for a directory that may hold files made before under wider modes.
bool KeepDirectoryLike(const std::string& path, const FileLike& like);
// Forces a directory's entries (a file just renamed into it) to the disk.
bool SyncDirectory(const std::string& path);
// The bytes through a file of their own (named path + ".new" and the pid),
// forced to the disk and renamed over path, with the mode and owner like
// gives them before a byte is written; the directory is synced after.
// Empty, or why not (path is then as it was).
std::string ReplaceFileLike(const std::string& path, const std::string& bytes, const FileLike& like);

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
