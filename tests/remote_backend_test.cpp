// The remote backend on a socket pair: keys as an ANSI-BBS terminal sends
// them, sequences split across packets, the caller's charset and telnet,
// output in few writes, and every way the caller can leave.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/demo.h"
#include "editor/editor.h"
#include "harness.h"
#include "host/io/backend.h"
#include "host/io/console.h"
#include "host/io/remote.h"
#include "host/term/cp437.h"
#include "host/term/telnet.h"
#include "input/keys.h"
#include "line.h"
#include "vt.h"

using namespace std::string_literals;

using testutil::Drain;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class RemoteTest : public RemoteCallerFixture {
 protected:
  // The caller's end of a fresh socket pair, the other end as the door's.
  // A test that goes wrong ends by the idle limit rather than hanging.
  void Start(bool telnet = false, bool utf8 = false, uint32_t idle = 10000, int type = SOCK_STREAM) {
    RemoteSettings r;
    r.telnet = telnet;
    r.utf8 = utf8;
    r.idleLimit = idle;
    std::string error;
    ASSERT_TRUE(testutil::StartRemoteCaller(r, caller, door, error, type)) << error;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(caller, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Keys read until the end marker 'z' arrives.
  std::vector<KeyCode> KeysUntilEnd() {
    std::vector<KeyCode> keys;
    EXPECT_TRUE(Run([&] {
      for (KeyCode k = GetKey(); k != 'z'; k = GetKey()) keys.push_back(k);
    }));
    return keys;
  }
  void HangUp() {
    close(caller);
    caller = -1;
  }
  // Runs send once something arrived on fd (the door's frame at its wait),
  // so that the keys come while the door waits rather than typed ahead.
  std::thread OnceShown(int fd, std::function<void()> send) {
    return std::thread([fd, send] {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 10000);
      send();
    });
  }
};

}  // namespace

TEST_F(RemoteTest, KeysAsAnAnsiBbsTerminalSendsThem) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<KeyCode> keys;
    bool telnet = false;
  };
  // clang-format off
  const Case cases[] = {
      {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H", {KeyUp, KeyDown, KeyRight, KeyLeft, KeyHome}},
      {"End is ESC [ K", "\x1b[K", {KeyEnd}},
      {"DEL is Delete", "a\x7f", {'a', KeyDelete}},
      {"Backspace", "\x08", {KeyBackspace}},
      {"lone ESC and x", "\x1bx" "b", {'b'}},
      {"other finals dropped whole", "\x1b[E\x1b[@\x1b[V\x1b[Uc", {'c'}},
      {"parameters: read whole", "\x1b[1~\x1b[15~\x1b[3~\x1b[1;5C", {KeyHome, KeyDelete, KeyRight}},
      {"lower-case q is itself", "q", {'q'}},
      {"telnet inside a sequence", "\x1b\xff\xfb\x1f[\xff\xf1" "A", {KeyUp}, true},
      {"telnet Enter forms", "\r\0\r\n\r"s, {KeyEnter, KeyEnter, KeyEnter}, true},
      {"telnet 0xFF doubled is one byte", "\xff\xff", {0xFF}, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Start(c.telnet);
    Send(c.bytes + "z");
    EXPECT_EQ(KeysUntilEnd(), c.keys) << c.name;
  }
}

TEST_F(RemoteTest, SequenceSplitAcrossPackets) {
  // Within one wait of HostReadRemote for the next byte; once ESC [ has
  // come, the rest is waited for longer than that.
  struct Case {
    std::vector<const char*> pieces;
    int gap;
  };
  const Case cases[] = {{{"\x1b", "[", "Cz"}, 30}, {{"\x1b[", "Cz"}, RemoteByteWaitMs + 150}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Start();
    std::thread sender([&] {
      for (const char* piece : c.pieces) {
        Send(piece);
        Pause(c.gap);
      }
    });
    EXPECT_EQ(KeysUntilEnd(), std::vector<KeyCode>{KeyRight}) << c.gap;
    sender.join();
  }
}

TEST_F(RemoteTest, LoneEscapeEndsWhenNothingFollowsWithinTheWait) {
  Start();
  Send("\x1b");
  EXPECT_TRUE(Run([&] {
    // Nothing more is sent: the wait for the byte after ESC passes, and
    // ESC alone is no key to GetKey.
    int b = HostPollRemote();
    ASSERT_EQ(b, 0x1B);
    EXPECT_EQ(HostRemoteKey(uint8_t(b), false), -1);
    // The byte that comes later is a key of its own.
    Send("g");
    EXPECT_EQ(GetKey(), 'g');
    // The host's waits take the lone ESC as the Escape key.
    Send("\x1b");
    EXPECT_EQ(HostWaitKey(), '\x1b');
    Send("N");
    EXPECT_EQ(HostWaitKey(), 'N');
  }));
}

TEST_F(RemoteTest, HostWaitsTakeEscapeAndDropSequences) {
  Start();
  // A cursor key is nothing to a menu; ESC on its own is the Escape key.
  Send("\x1b[Aa\x1b");
  char first = 0, second = 0;
  EXPECT_TRUE(Run([&] {
    first = HostWaitKeys("AB\x1b");
    second = HostWaitKeys("AB\x1b");
  }));
  EXPECT_EQ(first, 'A');
  EXPECT_EQ(second, '\x1b');
  // Host line input: no part of a sequence lands in the text.
  Send("ab\x1b[Dc\x7f"
       "d\r");
  char text[10] = "";
  EXPECT_TRUE(Run([&] { HostInput(text, 9, 1); }));
  EXPECT_STREQ(text, "abd");
}

TEST_F(RemoteTest, HangUpEndsTheRunAtOnce) {
  struct Case {
    const char* name;
    std::string before;  // sent before the caller goes
  };
  const Case cases[] = {{"waiting for a key", ""}, {"half a sequence", "\x1b["}, {"after ESC", "\x1b"}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Start();
    Send(c.before);
    HangUp();
    EXPECT_FALSE(Run([] { GetKey(); })) << c.name;
    EXPECT_TRUE(RemoteHungUp()) << c.name;
  }
  // Keys that came before the hang-up are still served, then the run ends.
  TearDown();
  SetUp();
  Start();
  Send("xy");
  HangUp();
  std::vector<KeyCode> keys;
  EXPECT_FALSE(Run([&] {
    for (;;) keys.push_back(GetKey());
  }));
  EXPECT_EQ(keys, (std::vector<KeyCode>{'x', 'y'}));
}

TEST_F(RemoteTest, BrokenOutputEndsTheRun) {
  // The program must not die of SIGPIPE, and a run that only writes must end too.
  Start();
  HangUp();
  EXPECT_FALSE(Run([] {
    HostPrint("x");
    HostDelay(1);  // sends, and finds nobody there
    HostPrint("y");
  }));
  TearDown();
  SetUp();
  Start();
  HangUp();
  std::string line(1000, 'x');
  EXPECT_FALSE(Run([&] {
    for (;;) HostPrint("%s", line.c_str());
  }));
}

TEST_F(RemoteTest, SighupEndsTheRun) {
  Start();
  raise(SIGHUP);
  EXPECT_FALSE(Run([] { GetKey(); }));
  EXPECT_EQ(RemoteEndSignal(), SIGHUP);
}

TEST_F(RemoteTest, SighupEndsTheRunWhileAWriteIsStuck) {
  // The caller takes nothing, so the door's writes block once the socket's
  // buffers are full; the BBS's SIGHUP must still end the run.
  Start();
  pthread_t door = pthread_self();
  std::atomic<bool> done{false};
  std::thread bbs([&] {
    Pause(300);
    pthread_kill(door, SIGHUP);
    // Should the run ignore it, take the output so the test ends anyway.
    for (int i = 0; i < 300 && !done; ++i) {
      Pause(10);
      if (i >= 100) Drain(caller);
    }
  });
  // Only what changed is sent: every screen differs from the last in
  // every cell and colour (some 25 kB a frame, 2 MB in all).
  std::vector<std::string> screens;
  for (int i = 0; i < 7; ++i) {
    std::string s = "\f";
    for (int c = 0; c < 1999; ++c) s += std::string(1, c % 2 ? '\x01' : '\x02') + char('a' + (i + c) % 26);
    screens.push_back(s);
  }
  // Each screen is a format of its own: its colour bytes are the host's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  bool finished = Run([&] {
  // The screens carry the host's colour bytes: they are the format itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    for (int i = 0; i < 2000; ++i) HostPrint(screens[size_t(i) % screens.size()].c_str());
#pragma GCC diagnostic pop
  });
#pragma GCC diagnostic pop
  done = true;
  bbs.join();
  EXPECT_FALSE(finished);
  EXPECT_EQ(RemoteEndSignal(), SIGHUP);
}

TEST_F(RemoteTest, IdleCallerIsToldAndTheRunEnds) {
  Start(false, false, 200);
  EXPECT_FALSE(Run([] { GetKey(); }));
  EXPECT_NE(Drain(caller, 1000).find("No key was pressed for 1 second: the session ends."), std::string::npos);
  // Half a sequence does not keep the run alive either.
  TearDown();
  SetUp();
  Start(false, false, 200);
  Send("\x1b[");
  EXPECT_FALSE(Run([] { GetKey(); }));
}

TEST_F(RemoteTest, OutputWaitsForTheNextKeyAndGoesInOneWrite) {
  // A packet socket keeps every write apart.
  Start(false, false, 10000, SOCK_SEQPACKET);
  for (int row = 1; row <= 20; ++row) {
    HostGotoXY(1, row);
    HostPrint("\x01\xBA row %d \xFF\xBA", row);
  }
  EXPECT_EQ(Drain(caller), "");
  std::thread key = OnceShown(caller, [this] { Send("z"); });
  EXPECT_TRUE(Run([] { GetKey(); }));
  key.join();
  char buf[65536];
  ssize_t n = recv(caller, buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  std::string first(buf, size_t(n));
  EXPECT_NE(first.find("\x1b[H\x1b[1;36m\xBA row 1 \xFF\xBA"), std::string::npos) << first;
  EXPECT_NE(first.find("\xBA row 20 \xFF\xBA"), std::string::npos);
  EXPECT_EQ(recv(caller, buf, sizeof buf, MSG_DONTWAIT), -1);  // nothing more: it was one write
}

TEST_F(RemoteTest, KeysSentAtOnceGetOneFrameOfTheLastScreen) {
  // The frame the demo's editor sends after keys that come in one write,
  // from page 1 of the first record.
  auto after = [&](const std::string& keys) {
    TearDown();
    HostFixture::SetUp();
    std::string error;
    EXPECT_TRUE(MakeDemo(dir, error)) << error;
    HostSettings settings;
    settings.systemDir = dir;
    settings.remoteLink = 1;
    EXPECT_TRUE(Script::Start(settings, error)) << error;
    Start();
    std::string frame;
    // The caller answers each frame: the menu, page 1, then the keys.
    std::thread visit([&] {
      for (const std::string& k : {std::string("U"), keys}) {
        Drain(caller, 10000);
        Send(k);
      }
      frame = Drain(caller, 10000);
      HangUp();  // the run ends
    });
    EXPECT_FALSE(Run(RunMainMenu));
    visit.join();
    return frame;
  };
  // Pages 2, 3, 1, 2, 3: the same bytes as going to page 3 at once; pages
  // 2, 3, 1, 2 as going to page 2.
  std::string third = after("3");
  EXPECT_NE(third.find("Page 3"), std::string::npos) << third;
  EXPECT_EQ(after("NNNNN"), third);
  EXPECT_EQ(after("NNNN"), after("N"));
}

TEST_F(RemoteTest, AFrameWaitsWhileTheLastIsStillOnItsWay) {
  Start();
  HostPrint("\f\x01"
            "first screen");
  EXPECT_TRUE(Run([] { HostDelay(1); }));  // sent; the caller takes none of it yet
  HostPrint("\r\x02second");
  // The line is busy: the wait holds the frame back and looks again later.
  EXPECT_TRUE(Run([] { EXPECT_EQ(HostPollLocal(), 0); }));
  HostPrint("\r\x03third ");
  std::string first = Drain(caller, 1000);
  EXPECT_NE(first.find("first screen"), std::string::npos) << first;
  EXPECT_EQ(first.find("second"), std::string::npos) << first;
  // The line is free again: one frame, of the screen as it stands now.
  std::string next;
  std::thread key = OnceShown(caller, [&] {
    next = Drain(caller, 1000);
    Send("z");
  });
  EXPECT_TRUE(Run([] { GetKey(); }));
  key.join();
  EXPECT_EQ(next.find("second"), std::string::npos) << next;
  EXPECT_NE(next.find("third "), std::string::npos) << next;
  vt::Terminal t(80, 25);
  t.FeedCp437(first + next);
  EXPECT_EQ(t.Differences(Screen, 0, 25), "") << t.Dump();
}

TEST_F(RemoteTest, CharsetAndTelnetShapeTheBytes) {
  struct Case {
    const char* name;
    bool telnet, utf8;
    std::string shown;
  };
  // clang-format off
  const Case cases[] = {
      {"raw CP437", false, false, "\xC9\xCD\xBB\xFF"},
      {"UTF-8", false, true, "\u2554\u2550\u2557\u00A0"},
      {"telnet doubles 0xFF", true, false, "\xC9\xCD\xBB\xFF\xFF"},
  };
  // clang-format on
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Start(c.telnet, c.utf8);
    HostPrint("\f\xC9\xCD\xBB\xFF");
    std::string out;
    // The offers go out at once; the frame at the wait for the key.
    std::thread key = OnceShown(caller, [&] {
      out = Drain(caller, 1000);
      Send("z");
    });
    EXPECT_TRUE(Run([] { GetKey(); }));
    key.join();
    std::string offers;
    if (c.telnet) {
      TelnetState s;
      TelnetStart(s, offers);
      TelnetAskWindowSize(s, offers);
    }
    // The offers come first; the first frame repaints the screen, in
    // colours of its own.
    EXPECT_EQ(out, offers + "\x1b[0;37;40m\x1b[2J\x1b[H" + c.shown) << c.name;
  }
}

TEST_F(RemoteTest, TelnetRepliesAndTypedUtf8) {
  Start(true, true);
  Drain(caller, 0);
  const uint8_t Ttype = 24;
  Send("\xff\xfd\x18"
       "\xc3\xa9"
       "\xe2\x95\x94"
       "\xe2\x82\xac"
       "z"s);  // DO TTYPE, é, ╔, € (not in CP437)
  EXPECT_EQ(KeysUntilEnd(), (std::vector<KeyCode>{0x82, 0xC9}));
  Send("z");
  EXPECT_TRUE(Run([] { GetKey(); }));  // the reply goes out at the next wait
  std::string out = Drain(caller, 1000);
  EXPECT_NE(out.find("\xff\xfc"s + char(Ttype)), std::string::npos);
}

// A door started from a console: the sysop sees the caller's screen in his
// own charset and can type as well.
TEST_F(RemoteTest, LocalConsoleSharesTheScreen) {
  int master, slave;
  ASSERT_TRUE(testutil::OpenPty(master, slave));
  std::string error;
  ASSERT_TRUE(ConsoleStart(slave, slave, true, error)) << error;
  RemoteSettings r;
  r.local = true;
  ASSERT_TRUE(testutil::StartRemoteCaller(r, caller, door, error)) << error;
  HostPrint("\xC9\xCD\xBB");
  std::string shown;
  std::thread typed = OnceShown(caller, [&] {
    shown = Drain(caller, 1000);
    Send("r");
    ASSERT_EQ(write(master, "\x1b[Aq", 4), 4);
  });
  std::vector<KeyCode> keys;
  EXPECT_TRUE(Run([&] {
    while (keys.size() < 3) keys.push_back(GetKey());
  }));
  typed.join();
  std::sort(keys.begin(), keys.end());  // which side is served first depends on arrival
  EXPECT_EQ(keys, (std::vector<KeyCode>{'q', 'r', KeyUp}));
  EXPECT_EQ(shown, "\x1b[0;37;40m\x1b[2J\x1b[H\xC9\xCD\xBB");
  EXPECT_NE(Drain(master, 1000).find("\u2554\u2550\u2557"), std::string::npos);
  // The caller hanging up ends the run for the sysop too.
  HangUp();
  EXPECT_FALSE(Run([] { GetKey(); }));
  RemoteStop();
  ConsoleStop();
  close(master);
  close(slave);
}

TEST_F(RemoteTest, LocalConsoleIdleLimitWhenAsked) {
  int master, slave;
  ASSERT_TRUE(testutil::OpenPty(master, slave));
  std::string error;
  ASSERT_TRUE(ConsoleStart(slave, slave, false, error)) << error;
  ConsoleSetIdleLimit(120000);  // two minutes
  ASSERT_EQ(write(master, "k", 1), 1);
  EXPECT_TRUE(Run([] { EXPECT_EQ(GetKey(), 'k'); }));
  ConsoleSetIdleLimit(150);
  EXPECT_FALSE(Run([] { GetKey(); }));
  EXPECT_NE(Drain(master, 1000).find("No key was pressed for 1 second: the session ends."), std::string::npos);
  ConsoleStop();
  close(master);
  close(slave);
}

TEST(Utf8InputTest, TypedCharactersBecomeCp437) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string cp437;
  };
  // clang-format off
  const Case cases[] = {
      {"ASCII", {"abc"}, "abc"},
      {"accents and frames", {"\xc3\xa9\xe2\x95\x94"}, "\x82\xC9"},
      {"split character", {"\xe2", "\x95", "\x94x"}, "\xC9x"},
      {"not in CP437", {"\xe2\x82\xac" "a"}, "a"},
      {"overlong forms hide nothing", {"\xc0\x9b\xe0\x80\x9b" "b"}, "b"},
      {"broken off", {"\xc3" "a\x80" "c"}, "ac"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Utf8Input in;
    std::string out;
    for (const auto& p : c.pieces) Utf8ToCp437(in, p, out);
    EXPECT_EQ(out, c.cp437) << c.name;
  }
}
