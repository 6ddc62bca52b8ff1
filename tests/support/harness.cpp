/*
 * Supplies the file, screen and descriptor helpers for tests, and the fixture that runs the
 * scripted host in a temporary directory. SetUp creates the directory, StartWith writes the user
 * base there and starts the host, and Stored reads records back from disk. TearDown stops the host
 * and then deletes the directory.
 */
#include "harness.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/online.h"

namespace testutil {

UserRecord MakeUser(int n, const std::string& name, uint32_t userFlags) {
  UserRecord r{};
  r.RecordNo = n;
  SetFieldText(r.Name, name);
  r.UserFlags = userFlags;
  return r;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Parse(std::vector<std::string> args, Options& o, std::string& error) {
  args.insert(args.begin(), "torvex");
  std::vector<const char*> argv;
  // These pointers refer into the strings of args, so args must not change until ParseOptions
  // returns.
  for (const auto& a : args) argv.push_back(a.c_str());
  return ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Rows count from 1 and are searched one at a time, so text that wraps onto the next row is not
// found.
bool ScreenHas(const std::string& text) {
  for (int row = 1; row <= ScreenRows; ++row)
    if (ScreenRowText(row).find(text) != std::string::npos) return true;
  return false;
}

std::string Drain(int fd, int waitMs) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  // Only the wait for the first bytes uses waitMs; after that a zero timeout ends the loop once
  // nothing is pending. A hangup still leads to a read, which collects leftover data before end of
  // file or an error stops it.
  while (poll(&p, 1, got.empty() ? waitMs : 0) > 0 && (p.revents & (POLLIN | POLLHUP))) {
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

const char* ProgramPath() {
  const char* bin = std::getenv("TORVEX_BIN");
  return bin && *bin ? bin : nullptr;
}

std::string OnlineFile(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    OnlineEntry entry{};
    // Names are cut at 35 bytes; the rest of the zeroed entry stays zero.
    std::memcpy(entry.Name, n.data(), std::min<size_t>(n.size(), 35));
    out.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  }
  return out;
}

}  // namespace testutil

void HostFixture::SetUp() {
  // mkdtemp replaces the X characters in place, so the path needs a writable string.
  std::string templ = (std::filesystem::temp_directory_path() / "torvex-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  dir = templ;
  ResetSystemState();
}

void HostFixture::TearDown() {
  Script::Stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void HostFixture::StartWith(const std::vector<UserRecord>& users, HostSettings settings) {
  std::string bytes;
  for (const auto& u : users) bytes.append(reinterpret_cast<const char*>(&u), sizeof u);
  testutil::WriteFile(Path("USERBASE.DAT"), bytes);
  // Replaces any directory the caller put in the settings.
  settings.systemDir = dir;
  std::string error;
  ASSERT_TRUE(Script::Start(settings, error)) << error;
}

UserRecord HostFixture::Stored(int n) const {
  std::string bytes = UserBaseBytes();
  UserRecord r{};
  // Record 2 needs at least three whole records in the file; with fewer, the result stays all
  // zero.
  if (bytes.size() >= (n + 1) * UserRecordSize) std::memcpy(&r, bytes.data() + n * UserRecordSize, UserRecordSize);
  return r;
}

std::string HostFixture::UserBaseBytes() const { return testutil::ReadFile(dir + "/USERBASE.DAT"); }
