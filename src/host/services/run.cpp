// The run itself: the host variables, opening the user base and the
// directories of a run, calling the entry, and the way out from any depth.
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/host.h"
#include "host/io/backend.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "host/store/userbase.h"

UserRecord CurrentUser;
uint16_t StartRecord;
uint16_t NumUsers;
std::string SystemPath;
std::string MsgTmpPath;
uint32_t RemoteLink;
bool CallerCapped;
uint16_t CallerLevel;
uint32_t CallerFlags;
uint8_t HostConfig[HostConfigSize];
int HostUserChangedCount;
int HostNode;

std::string HostMsgBase;

namespace {

// The run's private directory for the message text: named at the start,
// made only when a message is first composed or copied, removed at the end.
std::string privateTmpDir;
bool fatalEnd;  // the run ended through HostFatalExit

// A name nobody can guess, so that nobody can make it first.
std::string PrivateName(const std::string& base) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[12];
  if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
    for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(rand());
  std::string name = base + "/torvex-" + std::to_string(getpid()) + "-";
  for (unsigned char r : random) name.push_back(letters[r % (sizeof letters - 1)]);
  return name;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The BBS's line 8 is what it granted this session, the record what the
// user base says of him: the lower of the two, so that neither lifts the
// other. False when the caller is below the door's --min-level.
bool TakeCallerLevel(const HostSettings& s, std::string& error) {
  CallerCapped = s.callerCap;
  CallerLevel = CurrentUser.Level;
  if (s.securityLevel >= 0 && s.securityLevel < CallerLevel) CallerLevel = static_cast<uint16_t>(s.securityLevel);
  CallerFlags = CurrentUser.AccessFlags;
  if (s.minLevel < 0 || CallerLevel >= s.minLevel) return true;
  error = "the caller's level " + std::to_string(CallerLevel) + " is below --min-level " +
          std::to_string(s.minLevel) + ": the door is refused";
  return false;
}

}  // namespace

std::string HostMsgFilePath() {
  const char* p = reinterpret_cast<const char*>(HostConfig + MsgFilePathOffset);
  return std::string(p, strnlen(p, MsgFilePathSize));
}

uint16_t HostNumNodes() {
  uint16_t n;
  std::memcpy(&n, HostConfig + NumNodesOffset, sizeof n);
  return n;
}

int HostOpenFailure = ExitFileError;

bool HostOpen(const HostSettings& s, std::string& error) {
  HostClose();
  HostOpenFailure = ExitFileError;
  if (s.systemDir.empty() || !IsDirectory(s.systemDir)) {
    error = "system directory not found: " + s.systemDir;
    return false;
  }
  std::string sys = WithSlash(s.systemDir);
  bool readOnly = s.readOnly;
  off_t count = UserBaseOpen(sys, readOnly, error);
  if (count < 0) return false;
  std::string name = UserBasePath(sys);
  // Every refusal below leaves the user base closed again.
  auto refuse = [&](const std::string& why, int status = ExitFileError) {
    error = why;
    HostOpenFailure = status;
    UserBaseClose();
    return false;
  };
  if (count == 0) return refuse(name + " holds no user records");
  if (count > 32767)
    return refuse(name + " holds " + std::to_string(count) + " records; the editor's record numbers reach 32767");
  // Said as people count records, from 1.
  if (s.user < 0 || s.user >= count)
    return refuse("--user " + std::to_string(s.user + 1) + " is outside the user base (records 1 to " +
                      std::to_string(count) + ")",
                  ExitUsage);
  if (s.start < -1 || s.start >= count)
    return refuse("--start " + std::to_string(s.start + 1) + " is outside the user base (records 1 to " +
                      std::to_string(count) + ")",
                  ExitUsage);
  if (s.nodes < 0 || s.nodes > 65535) return refuse("--nodes must be between 0 and 65535", ExitUsage);
  std::string msgPath = WithSlash(s.msgPath.empty() ? sys + "MSGS" : s.msgPath);
  if (msgPath.size() >= MsgFilePathSize)
    return refuse("--msgpath is longer than " + std::to_string(MsgFilePathSize - 1) + " characters", ExitUsage);
  std::string tmp = s.tmpPath;
  if (tmp.empty()) {
    const char* base = getenv("TMPDIR");
    std::string parent = base && *base ? base : "/tmp";
    if (!IsDirectory(parent)) return refuse("no directory for the message text: " + parent);
    privateTmpDir = PrivateName(parent);
    tmp = privateTmpDir;
  } else if (!IsDirectory(tmp)) {
    return refuse("--tmppath directory not found: " + tmp);
  }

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
  HostNode = s.node;
  fatalEnd = false;
  HostReadUser(CurrentUser, s.user);
  if (!TakeCallerLevel(s, error)) return refuse(error, ExitRefused);
  StartRecord = static_cast<uint16_t>(s.start < 0 ? s.user : s.start);
  return true;
}

bool HostMakeMsgTmp() {
  if (privateTmpDir.empty() || IsDirectory(privateTmpDir)) return true;
  // Only this run's own directory: an existing one of that name is not ours.
  return mkdir(privateTmpDir.c_str(), 0700) == 0;
}

void HostClose() {
  HostEndEntry();
  UserBaseClose();
  if (!privateTmpDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(privateTmpDir, ec);
    privateTmpDir.clear();
  }
}

void ExitToHost() { EndRun(); }

void HostFatalExit() {
  fatalEnd = true;
  EndRun();
}

int HostRun() {
  fatalEnd = false;
  try {
    TorvexEntry(0, 0, 0);
  } catch (const HostExit&) {
  }
  HostEndEntry();
  Backend.Flush();
  return fatalEnd ? ExitFatal : ExitNormal;
}
