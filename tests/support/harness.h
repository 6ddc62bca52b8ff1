// Test fixtures: a temporary BBS system directory with a small user base,
// and the scripted host started on it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "compare.h"
#include "editor/editor.h"
#include "host/host.h"
#include "host/term/screen.h"
#include "script.h"

namespace testutil {

// A user record with a name and the ANSI bit, numbered n.
UserRecord MakeUser(int n, const std::string& name, uint32_t userFlags = UfAnsi);

// Writes raw bytes to DIR/NAME.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// The host's command line parsed as if typed after "torvex".
bool Parse(std::vector<std::string> args, Options& o, std::string& error);

bool Exists(const std::string& path);
// The text stands somewhere on the screen model.
bool ScreenHas(const std::string& text);

// Everything that can be read from fd now (a pty's master side, a socket),
// waiting at most waitMs for the first byte.
std::string Drain(int fd, int waitMs = 0);

// The built program (the TORVEX_BIN the test run sets), or null outside
// such a run.
const char* ProgramPath();

// ONLINE.PRO of 64-byte entries with these names.
std::string OnlineFile(const std::vector<std::string>& names);

}  // namespace testutil

// A system directory in a fresh temporary folder with the given users,
// and the scripted host opened on it.
class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes USERBASE.DAT and (re)starts the host on it.
  void StartWith(const std::vector<UserRecord>& users, HostSettings settings = {});
  // Record n as stored in USERBASE.DAT now.
  UserRecord Stored(int n) const;
  std::string UserBaseBytes() const;
  std::string Path(const std::string& name) const { return dir + "/" + name; }

  // Runs fn under the host; returns true when it returned normally.
  bool Run(const std::function<void()>& fn) { return Script::Run(fn); }
  std::string Row(int row) const { return ScreenRowText(row); }
  std::string At(int column, int row, int length) const { return ScreenText(column, row, length); }

  std::string dir;
};
