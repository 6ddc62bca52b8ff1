// The remote caller's keys: every sequence a caller's terminal sends for a
// key, read whole and mapped or dropped; Backspace and Delete as each kind
// of terminal means them; and GetKey and the host's waits agreeing on all
// of it through the real remote backend.
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "harness.h"
#include "host/io/remote.h"
#include "host/services/services.h"
#include "host/term/keydecode.h"
#include "host/term/remotekeys.h"
#include "host/term/telnet.h"
#include "input/keys.h"
#include "line.h"

using namespace std::string_literals;

namespace {

struct Form {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> keys;
};

const std::vector<uint16_t> Nothing;

// Every form, as ANSI-BBS and Linux terminals send them. Each ends in the
// stream before a "z", so that a byte left over would show.
// clang-format off
const Form Forms[] = {
    {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {KeyUp, KeyDown, KeyRight, KeyLeft}},
    {"application arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {KeyUp, KeyDown, KeyRight, KeyLeft}},
    {"Home", "\x1b[H\x1b[1~\x1b[7~\x1bOH", {KeyHome, KeyHome, KeyHome, KeyHome}},
    {"End", "\x1b[K\x1b[4~\x1b[8~\x1b[F\x1bOF", {KeyEnd, KeyEnd, KeyEnd, KeyEnd, KeyEnd}},
    {"Delete", "\x1b[3~", {KeyDelete}},
    {"modifiers give the plain key", "\x1b[1;5C\x1b[1;2A\x1b[1;3H\x1b[1;5F\x1b[3;5~\x1b[1;6D",
     {KeyRight, KeyUp, KeyHome, KeyEnd, KeyDelete, KeyLeft}},
    {"F1-F4 as SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", Nothing},
    {"F1-F12 as vt220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     Nothing},
    {"F1-F5 of the linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", Nothing},
    {"function keys with modifiers", "\x1b[1;5P\x1b[15;2~\x1bO2Q", Nothing},
    {"Insert", "\x1b[2~\x1b[@", Nothing},
    {"PgUp PgDn", "\x1b[5~\x1b[6~\x1b[V\x1b[U", Nothing},
    {"unknown finals and numbers", "\x1b[E\x1b[G\x1b[99~\x1b[~\x1bOx", Nothing},
    {"reports and private modes", "\x1b[12;40R\x1b[?1;2c\x1b[>0;95;0c\x1b[2$y", Nothing},
    {"ESC and another byte: both dropped", "\x1bx\x1bq\x1b\r", Nothing},
    {"a second ESC begins a sequence", "\x1b\x1b[A", {KeyUp}},
    {"a byte that cannot belong ends the sequence", "\x1b[1\r\x1b[\x1b[B", {KeyEnter, KeyDown}},
    {"overlong sequence dropped at its end", "\x1b[" + std::string(MaxEscapeSequence + 8, '1') + "A", Nothing},
    {"characters between keys", "a\x1b[Cb\x1bOHc", {'a', KeyRight, 'b', KeyHome, 'c'}},
    {"Backspace 0x08", "\x08", {KeyBackspace}},
    {"Enter is a character (Ctrl-L repaints the caller's screen: no key)", "\r", {KeyEnter}},
};
// clang-format on

}  // namespace

TEST(RemoteKeyDecodeTest, EveryFormReadWhole) {
  for (const Form& f : Forms) {
    std::vector<uint16_t> want = f.keys;
    want.push_back('z');
    for (RemoteKeys keys : {RemoteKeys::Bbs, RemoteKeys::Vt})
      EXPECT_EQ(RemoteKeyDecode(keys, f.bytes + "z"), want) << f.name << (keys == RemoteKeys::Vt ? " (vt)" : "");
  }
}

TEST(RemoteKeyDecodeTest, BackspaceAndDeleteAsEachTerminalMeansThem) {
  struct Case {
    RemoteKeys keys;
    std::string bytes;
    std::vector<uint16_t> want;
  };
  // clang-format off
  const Case cases[] = {
      {RemoteKeys::Bbs, "\x7f\x08\x1b[3~", {KeyDelete, KeyBackspace, KeyDelete}},
      {RemoteKeys::Vt, "\x7f\x08\x1b[3~", {KeyBackspace, KeyBackspace, KeyDelete}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(RemoteKeyDecode(c.keys, c.bytes), c.want) << c.bytes;
}

TEST(RemoteKeyDecodeTest, NoByteOfAnySequenceComesOutAsACharacter) {
  // Random sequences of every shape between plain letters: only the letters
  // and editing keys come out, the letters all and in order.
  std::mt19937 random(11);
  auto pick = [&](int low, int high) {
    return static_cast<char>(std::uniform_int_distribution<int>(low, high)(random));
  };
  for (int round = 0; round < 2000; ++round) {
    std::string bytes, letters;
    for (int i = 0; i < 8; ++i) {
      bytes += "\x1b";
      bytes += pick(0, 1) ? '[' : 'O';
      for (int n = pick(0, 6); n > 0; --n) bytes += pick(0x30, 0x3F);
      for (int n = pick(0, 1); n > 0; --n) bytes += pick(0x20, 0x2F);
      char final = pick(0x40, 0x7E);
      bytes += final == '[' ? '~' : final;  // ESC [ [ begins a linux console key: not a final here
      char letter = pick('a', 'y');
      bytes += letter;
      letters += letter;
    }
    std::string typed;
    for (uint16_t k : RemoteKeyDecode(RemoteKeys::Bbs, bytes)) {
      if (k < 0x100) typed += static_cast<char>(k);
      else
        EXPECT_TRUE(k == KeyUp || k == KeyDown || k == KeyLeft || k == KeyRight || k == KeyHome || k == KeyEnd ||
                    k == KeyDelete)
            << k;
    }
    ASSERT_EQ(typed, letters) << testing::PrintToString(bytes);
  }
}

TEST(RemoteKeyDecodeTest, AnyBytesLeaveTheDecoderReadyForTheNextKey) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    RemoteKeyDecoder d;
    for (int i = 0; i < 64; ++i) {
      RemoteKeyFeed(d, static_cast<uint8_t>(byte(random) < 64 ? 0x1B : byte(random)));
      ASSERT_LE(d.pending.size(), MaxEscapeSequence + 1);
    }
    // ESC always begins afresh; "[~" ends whatever it began without a key.
    int last = 0;
    for (char c : "\x1b[~q"s) last = RemoteKeyFeed(d, static_cast<uint8_t>(c));
    EXPECT_EQ(last, 'q');
    EXPECT_TRUE(d.pending.empty());
  }
}

TEST(RemoteKeyDecodeTest, LoneEscapeIsLeftToTheWait) {
  RemoteKeyDecoder d;
  EXPECT_EQ(RemoteKeyFeed(d, 0x1B), RemoteKeyMore);
  EXPECT_TRUE(RemoteKeyLoneEscape(d));
  EXPECT_EQ(RemoteKeyFeed(d, '['), RemoteKeyMore);
  EXPECT_FALSE(RemoteKeyLoneEscape(d));
}

TEST(RemoteKeyDecodeTest, AWaitThatPassesEndsOnlyALoneEscape) {
  struct Case {
    std::string before;  // fed before the wait passes
    bool escapeKey;
    int quiet;  // what the wait's passing gives
    int then;   // what an "A" after it gives
  };
  // clang-format off
  const Case cases[] = {
      {"\x1b", false, RemoteKeyNone, 'A'},      {"\x1b", true, 27, 'A'},
      {"\x1b[", true, RemoteKeyMore, KeyUp},    {"\x1b[1;5", false, RemoteKeyMore, KeyUp},
      {"\x1bO", true, RemoteKeyMore, KeyUp},    {"", true, RemoteKeyNone, 'A'},
  };
  // clang-format on
  for (const Case& c : cases) {
    RemoteKeyDecoder d;
    for (char b : c.before) RemoteKeyFeed(d, static_cast<uint8_t>(b));
    EXPECT_EQ(RemoteKeyQuiet(d, c.escapeKey), c.quiet) << testing::PrintToString(c.before);
    EXPECT_EQ(RemoteKeyFeed(d, 'A'), c.then) << testing::PrintToString(c.before);
  }
}

TEST(RemoteKeyDecodeTest, TerminalTypesChooseTheKeys) {
  struct Case {
    const char* type;
    bool known;
    RemoteKeys keys;
  };
  // clang-format off
  const Case cases[] = {
      {"XTERM-256COLOR", true, RemoteKeys::Vt}, {"xterm", true, RemoteKeys::Vt}, {"linux", true, RemoteKeys::Vt},
      {"VT100", true, RemoteKeys::Vt},          {"vt220", true, RemoteKeys::Vt}, {"screen.xterm-256color", true, RemoteKeys::Vt},
      {"tmux-256color", true, RemoteKeys::Vt},  {"rxvt-unicode", true, RemoteKeys::Vt},
      {"ANSI", true, RemoteKeys::Bbs},          {"ANSI-BBS", true, RemoteKeys::Bbs}, {"syncterm", true, RemoteKeys::Bbs},
      {"NetRunner", true, RemoteKeys::Bbs},     {"PCANSI", true, RemoteKeys::Bbs},
      {"DUMB", false, RemoteKeys::Bbs},         {"", false, RemoteKeys::Bbs},    {"vt", false, RemoteKeys::Bbs},
  };
  // clang-format on
  for (const Case& c : cases) {
    RemoteKeys keys = c.keys == RemoteKeys::Vt ? RemoteKeys::Bbs : RemoteKeys::Vt;  // not the answer
    if (!c.known) keys = RemoteKeys::Vt;
    EXPECT_EQ(RemoteKeysOfTerminal(c.type, keys), c.known) << c.type;
    EXPECT_EQ(keys, c.known ? c.keys : RemoteKeys::Vt) << c.type << ": an unknown type leaves the keys alone";
  }
}

// ---- Through the remote backend ----

namespace {

class RemoteKeysTest : public RemoteCallerFixture {
 protected:
  void Start(RemoteKeys keys, bool telnet = false, bool fromTerminal = false) {
    TearDown();
    SetUp();
    RemoteSettings r;
    r.keys = keys;
    r.telnet = telnet;
    r.keysFromTerminal = fromTerminal;
    r.idleLimit = 10000;  // a test that goes wrong ends rather than hangs
    std::string error;
    ASSERT_TRUE(testutil::StartRemoteCaller(r, caller, door, error)) << error;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(caller, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // The keys a wait gives until the end marker 'z'.
  std::vector<uint16_t> KeysUntilEnd(uint16_t (*wait)()) {
    std::vector<uint16_t> keys;
    EXPECT_TRUE(Run([&] {
      for (uint16_t k = wait(); k != 'z'; k = wait()) keys.push_back(k);
    }));
    return keys;
  }
};

uint16_t ByGetKey() { return GetKey(); }

}  // namespace

TEST_F(RemoteKeysTest, GetKeyAndTheHostsWaitsAgreeOnEveryForm) {
  for (RemoteKeys keys : {RemoteKeys::Bbs, RemoteKeys::Vt}) {
    for (uint16_t (*wait)() : {ByGetKey, HostNextKey}) {
      Start(keys);
      std::string all;
      std::vector<uint16_t> want;
      for (const Form& f : Forms) {
        all += f.bytes;
        want.insert(want.end(), f.keys.begin(), f.keys.end());
      }
      Send(all + "\x7fz");
      want.push_back(keys == RemoteKeys::Bbs ? KeyDelete : KeyBackspace);
      EXPECT_EQ(KeysUntilEnd(wait), want) << (wait == HostNextKey ? "HostNextKey" : "GetKey");
    }
  }
}

TEST_F(RemoteKeysTest, HostLineInputTakesNoPartOfASequence) {
  Start(RemoteKeys::Vt);
  // Home, F5, End, Insert, then c and Backspace (0x7F): "ab" stays.
  Send("ab\x1b[1~\x1b[15~\x1b[4~\x1b[2~c\x7f\r");
  char text[10] = "";
  EXPECT_TRUE(Run([&] { HostInput(text, 9, 1); }));
  EXPECT_STREQ(text, "ab");
}

TEST_F(RemoteKeysTest, TheTelnetClientsTerminalTypeChoosesTheKeys) {
  struct Case {
    RemoteKeys given;
    std::string type;  // empty: the client will not say
    uint16_t del;      // what 0x7F is then
  };
  // clang-format off
  const Case cases[] = {
      {RemoteKeys::Bbs, "XTERM-256COLOR", KeyBackspace},
      {RemoteKeys::Vt, "ANSI-BBS", KeyDelete},
      {RemoteKeys::Vt, "DUMB", KeyBackspace},
      {RemoteKeys::Bbs, "", KeyDelete},
  };
  // clang-format on
  std::string ttype = "\xff\xfd\x18"s, send = "\xff\xfa\x18\x01\xff\xf0"s;
  for (const Case& c : cases) {
    Start(c.given, true, true);
    EXPECT_TRUE(Run([] {
      HostPrint("x");
      HostDelay(1);
    }));
    std::string asked = testutil::Drain(caller, 1000);
    EXPECT_NE(asked.find(ttype), std::string::npos) << c.type;
    if (c.type.empty()) Send("\xff\xfc\x18"s);
    else Send("\xff\xfb\x18"s + "\xff\xfa\x18\x00"s + c.type + "\xff\xf0"s);
    Send("\x7fz");
    EXPECT_EQ(KeysUntilEnd(ByGetKey), std::vector<uint16_t>{c.del}) << c.type;
    std::string replies = testutil::Drain(caller, 100);
    EXPECT_EQ(replies.find(send) != std::string::npos, !c.type.empty()) << c.type;
    EXPECT_EQ(RemoteTerminalType(), c.type);
  }
  // Keys given on the command line: the type is not even asked.
  Start(RemoteKeys::Bbs, true, false);
  EXPECT_TRUE(Run([] {
    HostPrint("x");
    HostDelay(1);
  }));
  TelnetState offered;
  std::string offers;
  TelnetStart(offered, offers);
  std::string sent = testutil::Drain(caller, 1000);
  EXPECT_EQ(sent.rfind(offers, 0), 0u);
  EXPECT_EQ(sent.find(ttype), std::string::npos);
}
