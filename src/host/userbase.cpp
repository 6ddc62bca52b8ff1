// The host's user base: USERBASE.DAT in the system directory, NumUsers
// records of 1331 bytes, and the start-up that fills the host variables.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/backend.h"
#include "host/host.h"
#include "record/datafile.h"

std::string HostMsgBase;

namespace {

int userFile = -1;
std::string userFileName;
std::string privateTmpDir;  // made for the run, removed at the end

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An exclusive lock on one record's bytes, so that nodes never interleave
// their writes of the same record.
bool LockRecord(off_t offset, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = static_cast<off_t>(UserRecordSize);
  while (fcntl(userFile, F_OFD_SETLKW, &fl) != 0)
    if (errno != EINTR) return false;
  return true;
}

// The whole record at offset; a short write goes on with the rest, so that
// a real failure shows its own error. False with errno set on failure.
bool WriteRecord(const UserRecord& buffer, off_t offset) {
  const char* p = reinterpret_cast<const char*>(&buffer);
  size_t done = 0;
  while (done < UserRecordSize) {
    ssize_t n = pwrite(userFile, p + done, UserRecordSize - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

bool HostOpen(const HostSettings& s, std::string& error) {
  HostClose();
  if (s.systemDir.empty() || !IsDirectory(s.systemDir)) {
    error = "system directory not found: " + s.systemDir;
    return false;
  }
  std::string sys = WithSlash(s.systemDir);
  std::string name = ResolveCase(sys, "USERBASE.DAT");
  int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the user base " + name + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  fstat(fd, &st);
  if (!S_ISREG(st.st_mode) || st.st_size % static_cast<off_t>(UserRecordSize) != 0) {
    error = name + " is not a user base: its size (" + std::to_string(st.st_size) +
            " bytes) is not a multiple of 1331";
    close(fd);
    return false;
  }
  off_t count = st.st_size / static_cast<off_t>(UserRecordSize);
  if (count == 0) {
    error = name + " holds no user records";
    close(fd);
    return false;
  }
  if (count > 32767) {
    error = name + " holds " + std::to_string(count) +
            " records; the editor's record numbers reach 32767";
    close(fd);
    return false;
  }
  if (s.user < 0 || s.user >= count) {
    error = "--user " + std::to_string(s.user) + " is outside the user base (records 0 to " +
            std::to_string(count - 1) + ")";
    close(fd);
    return false;
  }
  if (s.start < -1 || s.start >= count) {
    error = "--start " + std::to_string(s.start) + " is outside the user base (records 0 to " +
            std::to_string(count - 1) + ")";
    close(fd);
    return false;
  }
  if (s.nodes < 0 || s.nodes > 65535) {
    error = "--nodes must be between 0 and 65535";
    close(fd);
    return false;
  }
  std::string msgPath = WithSlash(s.msgPath.empty() ? sys + "MSGS" : s.msgPath);
  if (msgPath.size() >= MsgFilePathSize) {
    error = "--msgpath is longer than " + std::to_string(MsgFilePathSize - 1) + " characters";
    close(fd);
    return false;
  }
  std::string tmp = s.tmpPath;
  if (tmp.empty()) {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/torvex-XXXXXX";
    if (!mkdtemp(templ.data())) {
      error = "cannot make a directory for the message text: " + std::string(std::strerror(errno));
      close(fd);
      return false;
    }
    privateTmpDir = templ;
    tmp = templ;
  } else if (!IsDirectory(tmp)) {
    error = "--tmppath directory not found: " + tmp;
    close(fd);
    return false;
  }

  userFile = fd;
  userFileName = name;
  SystemPath = sys;
  MsgTmpPath = WithSlash(tmp);
  HostMsgBase = WithSlash(s.msgBase.empty() ? sys + "MSGBASE" : s.msgBase);
  NumUsers = static_cast<uint16_t>(count);
  std::memset(HostConfig, 0, sizeof HostConfig);
  std::memcpy(HostConfig + MsgFilePathOffset, msgPath.data(), msgPath.size());
  uint16_t nodes = static_cast<uint16_t>(s.nodes);
  std::memcpy(HostConfig + NumNodesOffset, &nodes, sizeof nodes);
  RemoteLink = s.remoteLink;
  HostUserChangedCount = 0;
  HostReadUser(CurrentUser, s.user);
  StartRecord = static_cast<uint16_t>(s.start < 0 ? s.user : s.start);
  return true;
}

void HostClose() {
  if (userFile >= 0) close(userFile);
  userFile = -1;
  if (!privateTmpDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(privateTmpDir, ec);
    privateTmpDir.clear();
  }
}

bool HostReadUser(UserRecord& buffer, int32_t number) {
  if (userFile < 0 || number < 0 || number >= NumUsers) return false;
  off_t offset = static_cast<off_t>(number) * static_cast<off_t>(UserRecordSize);
  ssize_t n;
  do n = pread(userFile, &buffer, UserRecordSize, offset);
  while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(UserRecordSize)) return false;
  // The record is stored back at its RecordNo: a user base written by another
  // program with a stale number there must not send an edit onto another user.
  buffer.RecordNo = number;
  return true;
}

void HostWriteUser(const UserRecord& buffer) {
  int32_t number = buffer.RecordNo;
  if (userFile < 0 || number < 0 || number > NumUsers) return;
  off_t offset = static_cast<off_t>(number) * static_cast<off_t>(UserRecordSize);
  bool ok = LockRecord(offset, F_WRLCK);
  bool written = false;
  int err = 0;
  if (ok) {
    written = WriteRecord(buffer, offset);
    err = errno;
    // An append that stopped part way (a full disk) would leave a user base
    // that is no whole number of records: it is cut back to where it was.
    struct stat st;
    bool partAppended = !written && number == NumUsers && fstat(userFile, &st) == 0 && st.st_size > offset &&
                        st.st_size < offset + static_cast<off_t>(UserRecordSize);
    if (partAppended && ftruncate(userFile, offset) != 0) err = errno;
    LockRecord(offset, F_UNLCK);
  }
  if (!written) {
    // Waits for Enter: the caller's next step draws the page again, which
    // would wipe the notice before the sysop could read it.
    HostPrint("\n\x04The user record %d could not be stored: %s\n\x07Press [\x01" "Enter\x07] to continue.\t",
              number + 1, ok ? std::strerror(err) : "the record lock failed");
  }
}
