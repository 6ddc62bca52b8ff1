// The telnet filter: the offers, each request answered once, commands
// stripped from the data, Enter in its three forms, 0xFF doubled going out.
#include <gtest/gtest.h>

#include <string>

#include "host/term/telnet.h"

using namespace std::string_literals;

namespace {

std::string Cmd(uint8_t command, uint8_t option) {
  return std::string{static_cast<char>(TelnetIac), static_cast<char>(command), static_cast<char>(option)};
}

struct Filtered {
  std::string data, replies;
};

// A session started (its offers discarded) and fed the pieces in turn.
Filtered Feed(TelnetState& s, std::initializer_list<std::string> pieces) {
  Filtered f;
  for (const std::string& p : pieces) TelnetInput(s, p, f.data, f.replies);
  return f;
}

class TelnetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string offers;
    TelnetStart(state, offers);
  }
  TelnetState state;
};

}  // namespace

TEST(TelnetStartTest, OffersEchoSgaAndBinary) {
  TelnetState s;
  std::string offers;
  TelnetStart(s, offers);
  EXPECT_EQ(offers, Cmd(TelnetWill, TelnetEcho) + Cmd(TelnetWill, TelnetSga) + Cmd(TelnetDo, TelnetSga) +
                        Cmd(TelnetWill, TelnetBinary) + Cmd(TelnetDo, TelnetBinary));
}

TEST_F(TelnetTest, AnswersToOurOffersGetNoReply) {
  // A client that agrees to everything, then says it all again.
  std::string agree = Cmd(TelnetDo, TelnetEcho) + Cmd(TelnetDo, TelnetSga) + Cmd(TelnetWill, TelnetSga) +
                      Cmd(TelnetDo, TelnetBinary) + Cmd(TelnetWill, TelnetBinary);
  Filtered f = Feed(state, {agree, agree});
  EXPECT_EQ(f.replies, "");
  EXPECT_EQ(f.data, "");
  EXPECT_EQ(state.us[TelnetEcho], TelnetSide::Yes);
  EXPECT_EQ(state.him[TelnetBinary], TelnetSide::Yes);
}

TEST_F(TelnetTest, EachRequestIsAnsweredOnce) {
  struct Case {
    const char* name;
    std::string request, reply;
  };
  const uint8_t Tspeed = 32, Ttype = 24;
  // clang-format off
  const Case cases[] = {
      {"unknown WILL refused", Cmd(TelnetWill, Tspeed), Cmd(TelnetDont, Tspeed)},
      {"unknown DO refused", Cmd(TelnetDo, Ttype), Cmd(TelnetWont, Ttype)},
      {"he may not echo", Cmd(TelnetWill, TelnetEcho), Cmd(TelnetDont, TelnetEcho)},
      {"WONT while off is no news", Cmd(TelnetWont, Tspeed), ""},
      {"DONT while off is no news", Cmd(TelnetDont, Ttype), ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Feed(state, {c.request}).replies, c.reply) << c.name;
    EXPECT_EQ(Feed(state, {c.request}).replies, c.reply) << c.name << ": asked again, answered again once";
  }
  // Turned on, then off by the client: the switch off is confirmed once.
  SetUp();
  Filtered f = Feed(state, {Cmd(TelnetDo, TelnetEcho), Cmd(TelnetDont, TelnetEcho), Cmd(TelnetDont, TelnetEcho)});
  EXPECT_EQ(f.replies, Cmd(TelnetWont, TelnetEcho));
  f = Feed(state, {Cmd(TelnetDo, TelnetEcho), Cmd(TelnetDo, TelnetEcho)});
  EXPECT_EQ(f.replies, Cmd(TelnetWill, TelnetEcho));
  // A refusal of our offer ends it without a reply.
  SetUp();
  EXPECT_EQ(Feed(state, {Cmd(TelnetWont, TelnetBinary)}).replies, "");
  EXPECT_EQ(state.him[TelnetBinary], TelnetSide::No);
}

TEST_F(TelnetTest, CommandsAreStrippedFromTheData) {
  const uint8_t Nop = 241, Ayt = 246;
  std::string in = "a" + Cmd(TelnetDo, TelnetSga) +
                   "b\xff\xff"
                   "c";
  in += std::string("\xff") + static_cast<char>(Nop) + "d" + "\xff" + static_cast<char>(Ayt);
  // A subnegotiation (terminal type) with a doubled 0xFF inside, skipped whole.
  in += "\xff\xfa\x18\x00"
        "ANSI\xff\xff"
        "x\xff\xf0"s +
        "e";
  Filtered f = Feed(state, {in});
  EXPECT_EQ(f.data, "ab\xff"
                    "cde");
  EXPECT_EQ(f.replies, "");
}

TEST_F(TelnetTest, CommandsSplitAcrossReadsAreJoined) {
  std::string in = "a" + Cmd(TelnetWill, 31) +
                   "\xff\xff"
                   "b" +
                   "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s + "c";
  for (size_t cut = 1; cut < in.size(); ++cut) {
    SetUp();
    Filtered f = Feed(state, {in.substr(0, cut), in.substr(cut)});
    EXPECT_EQ(f.data, "a\xff"
                      "bc")
        << "cut at " << cut;
    // The window size offered is taken, and its report read whole.
    EXPECT_EQ(f.replies, Cmd(TelnetDo, TelnetNaws)) << "cut at " << cut;
    EXPECT_EQ(state.windowColumns, 80) << "cut at " << cut;
    EXPECT_EQ(state.windowRows, 24) << "cut at " << cut;
  }
}

TEST_F(TelnetTest, SubnegotiationWithoutSeEndsAtTheNextCommand) {
  Filtered f = Feed(state, {std::string("\xff\xfa\x18junk") + Cmd(TelnetDo, 99) + "ok"});
  EXPECT_EQ(f.data, "ok");
  EXPECT_EQ(f.replies, Cmd(TelnetWont, 99));
}

TEST_F(TelnetTest, EnterInEachFormIsOneCr) {
  struct Case {
    std::string in, data;
  };
  // clang-format off
  const Case cases[] = {
      {std::string("a\r\0b", 4), "a\rb"},
      {"a\r\nb", "a\rb"},
      {"a\rb", "a\rb"},
      {"\r\r\n\r", "\r\r\r"},
      {std::string("\r\n\n\r\0\0", 6), std::string("\r\n\r\0", 4)},  // only the byte right after CR belongs to it
      {"x\ny", "x\ny"},                                              // a lone LF is data
  };
  // clang-format on
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Feed(state, {c.in}).data, c.data);
    SetUp();
    std::string in = c.in;
    EXPECT_EQ(Feed(state, {in.substr(0, 2), in.substr(2)}).data, c.data) << "split";
  }
}

TEST(TelnetEscapeTest, DoublesEvery0xff) {
  std::string out;
  TelnetEscape(std::string("a\xff\xff"
                           "b\xfe\0",
                           6),
               out);
  EXPECT_EQ(out, std::string("a\xff\xff\xff\xff"
                             "b\xfe\0",
                             8));
}

TEST_F(TelnetTest, TerminalTypeAskedAndTheFirstAnswerKept) {
  std::string sub = "\xff\xfa\x18"s;  // IAC SB TTYPE
  std::string end = "\xff\xf0"s;      // IAC SE
  std::string ask;
  TelnetAskTerminalType(state, ask);
  EXPECT_EQ(ask, Cmd(TelnetDo, TelnetTtype));
  ask.clear();
  TelnetAskTerminalType(state, ask);  // asked once
  EXPECT_EQ(ask, "");
  // The client agrees: SEND; then names its terminal, split across packets,
  // with Enter and a doubled 0xFF of data around it.
  EXPECT_EQ(Feed(state, {Cmd(TelnetWill, TelnetTtype)}).replies, sub + "\x01"s + end);
  Filtered f =
      Feed(state, {"a" + sub + "\x00XTE"s, "RM-256COLOR" + end.substr(0, 1), end.substr(1) + "\xff\xff\r\n"});
  EXPECT_EQ(state.terminalType, "XTERM-256COLOR");
  EXPECT_EQ(f.data, "a\xff\r");
  EXPECT_EQ(f.replies, "");
  Feed(state, {sub + "\x00VT100"s + end});  // a later name changes nothing
  EXPECT_EQ(state.terminalType, "XTERM-256COLOR");
}

TEST_F(TelnetTest, TerminalTypeOnlyWhenAskedAndWithinBounds) {
  std::string sub = "\xff\xfa\x18"s, end = "\xff\xf0"s;
  // Offered unasked: refused, and no SEND.
  EXPECT_EQ(Feed(state, {Cmd(TelnetWill, TelnetTtype)}).replies, Cmd(TelnetDont, TelnetTtype));
  // Asked but refused: nothing more is said.
  SetUp();
  std::string ask;
  TelnetAskTerminalType(state, ask);
  EXPECT_EQ(Feed(state, {Cmd(TelnetWont, TelnetTtype)}).replies, "");
  // A name is printable ASCII of at most 40 characters; a SEND or a broken
  // subnegotiation names nothing.
  Feed(state, {sub + "\x01"s + end, sub +
                                        "\x00"
                                        "ANSI"s +
                                        "\xff\xfb\x01"s});
  EXPECT_EQ(state.terminalType, "");
  Feed(state, {sub + "\x00"s + std::string(50, 'A') + end});
  EXPECT_EQ(state.terminalType, std::string(40, 'A'));
}
