// Keys from the local keyboard and from a remote ANSI terminal.
#include <vector>

#include "harness.h"
#include "input/keys.h"

namespace {

class KeysTest : public HostFixture {
 protected:
  void StartRemote() {
    HostSettings s;
    s.remoteLink = 1;
    StartWith({testutil::MakeUser(0, "Sysop")}, s);
  }
  // Keys read until the end marker 'z' arrives.
  std::vector<KeyCode> KeysUntilEnd() {
    std::vector<KeyCode> keys;
    EXPECT_TRUE(Run([&] {
      for (KeyCode k = GetKey(); k != 'z'; k = GetKey()) keys.push_back(k);
    }));
    return keys;
  }
};

struct RemoteCase {
  const char* name;
  std::string bytes;
  std::vector<KeyCode> keys;
};

// clang-format off
const RemoteCase RemoteCases[] = {
    {"up", "\x1b[A", {KeyUp}},
    {"down", "\x1b[B", {KeyDown}},
    {"right", "\x1b[C", {KeyRight}},
    {"left", "\x1b[D", {KeyLeft}},
    {"home", "\x1b[H", {KeyHome}},
    {"end", "\x1b[K", {KeyEnd}},
    {"unknown final E", "\x1b[E", {}},
    {"unknown final G", "\x1b[G", {}},
    {"byte below A", "\x1b[@", {}},
    {"byte above K", "\x1b[L", {}},
    {"parameters are read to the final byte", "\x1b[1~", {KeyHome}},
    {"esc without bracket", "\x1bx", {}},
    {"esc esc: the second begins a sequence", "\x1b\x1b[A", {KeyUp}},
    {"nul bytes are waited past", std::string("\x1b\0[\0A", 5), {KeyUp}},
    {"del is delete", "\x7f", {KeyDelete}},
    {"backspace stays", "\x08", {KeyBackspace}},
    {"letters keep their case", "qQ", {'q', 'Q'}},
    {"enter", "\r", {KeyEnter}},
};
// clang-format on

TEST_F(KeysTest, RemoteBytesBecomeKeyCodes) {
  for (const auto& c : RemoteCases) {
    SCOPED_TRACE(c.name);
    StartRemote();
    Script::Remote(c.bytes + "z");
    EXPECT_EQ(KeysUntilEnd(), c.keys);
    EXPECT_TRUE(Script::Idle());
    EXPECT_EQ(Script::Output(), "");  // dropped sequences print nothing
  }
}

TEST_F(KeysTest, LoneRemoteEscapeEndsWhenTheWaitPasses) {
  struct Case {
    const char* name;
    std::string before, after;  // the caller's bytes either side of a wait that passes
    std::vector<KeyCode> keys;
  };
  // clang-format off
  const Case cases[] = {
      {"the next byte is a key of its own", "\x1b", "g", {'g'}},
      {"no part of a later sequence is lost", "\x1b", "\x1b[A", {KeyUp}},
      {"ESC [ waits on for the rest", "\x1b[", "A", {KeyUp}},
      {"a character before it", "a\x1b", "b", {'a', 'b'}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRemote();
    Script::Remote(c.before);
    Script::RemoteQuiet();
    Script::Remote(c.after + "z");
    EXPECT_EQ(KeysUntilEnd(), c.keys);
  }
  // The host's waits take it as the Escape key.
  StartRemote();
  Script::Remote("\x1b");
  Script::RemoteQuiet();
  Script::Remote("N");
  char first = 0, second = 0;
  EXPECT_TRUE(Run([&] {
    first = HostWaitKey();
    second = HostWaitKey();
  }));
  EXPECT_EQ(first, '\x1b');
  EXPECT_EQ(second, 'N');
}

TEST_F(KeysTest, LocalKeysAreServedBeforeWaitingRemoteBytes) {
  StartRemote();
  Script::Remote("\x1b[Bz");
  Script::Key(KeyUp);
  Script::Key(27);  // a local ESC is a key of its own
  EXPECT_EQ(KeysUntilEnd(), (std::vector<KeyCode>{KeyUp, 27, KeyDown}));
}

TEST_F(KeysTest, LocalCallNeverAsksTheRemoteLine) {
  StartWith({testutil::MakeUser(0, "Sysop")});  // RemoteLink zero
  Script::Remote("r");
  Script::Key(KeyLeft);
  Script::Type("az");
  EXPECT_EQ(KeysUntilEnd(), (std::vector<KeyCode>{KeyLeft, 'a'}));
  EXPECT_FALSE(Script::Idle());  // the remote byte is still waiting
}

}  // namespace
