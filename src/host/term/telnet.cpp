#include "host/term/telnet.h"

namespace {

// Server-side echo and character-at-a-time input both ways, and eight-bit
// data so that CP437 passes untouched.
bool WeWant(uint8_t option) { return option == TelnetEcho || option == TelnetSga || option == TelnetBinary; }
bool HeShould(uint8_t option) { return option == TelnetSga || option == TelnetBinary || option == TelnetNaws; }

void Send(std::string& replies, uint8_t command, uint8_t option) {
  replies.push_back(static_cast<char>(TelnetIac));
  replies.push_back(static_cast<char>(command));
  replies.push_back(static_cast<char>(option));
}

// A request of the caller about one side of an option. A request that only
// confirms where the side already stands, or answers our own request, gets
// no reply: that is what keeps two implementations from answering forever.
void Negotiate(TelnetSide& side, bool enable, bool wanted, uint8_t yes, uint8_t no, uint8_t option,
               std::string& replies) {
  switch (side) {
    case TelnetSide::No:
      if (!enable) return;
      if (wanted) side = TelnetSide::Yes;
      Send(replies, wanted ? yes : no, option);
      return;
    case TelnetSide::Yes:
      if (enable) return;
      side = TelnetSide::No;
      Send(replies, no, option);
      return;
    case TelnetSide::WantYes: side = enable ? TelnetSide::Yes : TelnetSide::No; return;
    case TelnetSide::WantNo: side = TelnetSide::No; return;
  }
}

// ---- The terminal type ----

constexpr uint8_t TtypeIs = 0;
constexpr uint8_t TtypeSend = 1;
constexpr size_t MaxTerminalType = 40;  // RFC 1091 names are at most 40 characters

// The client agreed to name its terminal: ask for the name.
void SendTerminalTypeRequest(std::string& replies) {
  for (uint8_t b : {TelnetIac, TelnetSb, TelnetTtype, TtypeSend, TelnetIac, TelnetSe})
    replies.push_back(static_cast<char>(b));
}

// IAC SB TTYPE IS name IAC SE: the first name counts (a client that is
// asked again may go on to other names of its terminal).
void TerminalTypeIs(TelnetState& s) {
  if (!s.terminalType.empty() || s.sub.size() < 3 || static_cast<uint8_t>(s.sub[1]) != TtypeIs) return;
  for (size_t i = 2; i < s.sub.size() && s.terminalType.size() < MaxTerminalType; ++i) {
    char c = s.sub[i];
    if (c < 0x21 || c > 0x7E) break;  // names are printable ASCII without spaces
    s.terminalType.push_back(c);
  }
}


void Command(TelnetState& s, uint8_t command, uint8_t option, std::string& replies) {
  switch (command) {
    case TelnetWill:
    case TelnetWont:
      if (option == TelnetTtype && s.him[option] != TelnetSide::No) {
        // Only asked for, never accepted unasked.
        bool asked = s.him[option] == TelnetSide::WantYes;
        Negotiate(s.him[option], command == TelnetWill, true, TelnetDo, TelnetDont, option, replies);
        if (asked && s.him[option] == TelnetSide::Yes) SendTerminalTypeRequest(replies);
        break;
      }
      Negotiate(s.him[option], command == TelnetWill, HeShould(option), TelnetDo, TelnetDont, option, replies);
      break;
    case TelnetDo:
    case TelnetDont:
      Negotiate(s.us[option], command == TelnetDo, WeWant(option), TelnetWill, TelnetWont, option, replies);
      break;
    default: break;
  }
}

void Data(TelnetState& s, uint8_t b, std::string& data) {
  // Enter arrives as CR NUL, CR LF or CR alone: one CR each time.
  bool partOfCr = s.afterCr && (b == 0 || b == '\n');
  s.afterCr = b == '\r';
  if (!partOfCr) data.push_back(static_cast<char>(b));
}

constexpr size_t LongestSub = 64;  // more is no option of ours: the rest is dropped

void SubByte(TelnetState& s, uint8_t b) {
  if (s.sub.size() < LongestSub) s.sub.push_back(static_cast<char>(b));
}

// NAWS: the option, then width and height, 16 bits each, high byte first.
void WindowSize(TelnetState& s) {
  if (s.sub.size() != 5 || static_cast<uint8_t>(s.sub[0]) != TelnetNaws) return;
  auto u16 = [&](size_t i) { return static_cast<uint8_t>(s.sub[i]) << 8 | static_cast<uint8_t>(s.sub[i + 1]); };
  s.windowColumns = u16(1);
  s.windowRows = u16(3);
  ++s.windowReports;
}

// IAC SB ... IAC SE has ended: the options we asked for.
void Subnegotiation(TelnetState& s) {
  if (!s.sub.empty() && static_cast<uint8_t>(s.sub[0]) == TelnetTtype) TerminalTypeIs(s);
  WindowSize(s);
  s.sub.clear();
}

// The byte after IAC.
void AfterIac(TelnetState& s, uint8_t b, std::string& data) {
  using In = TelnetState::In;
  s.in = In::Data;
  if (b == TelnetIac) {
    Data(s, b, data);
  } else if (b >= TelnetWill && b <= TelnetDont) {
    s.command = b;
    s.in = In::Option;
  } else if (b == TelnetSb) {
    s.in = In::Sub;
    s.sub.clear();
  }
  // Every other command (NOP, GA, AYT, a stray SE...) is dropped.
}

}  // namespace

void TelnetStart(TelnetState& s, std::string& replies) {
  s = TelnetState{};
  for (uint8_t option : {TelnetEcho, TelnetSga, TelnetBinary}) {
    s.us[option] = TelnetSide::WantYes;
    Send(replies, TelnetWill, option);
    if (HeShould(option)) {
      s.him[option] = TelnetSide::WantYes;
      Send(replies, TelnetDo, option);
    }
  }
}

void TelnetAskTerminalType(TelnetState& s, std::string& replies) {
  if (s.him[TelnetTtype] != TelnetSide::No) return;
  s.him[TelnetTtype] = TelnetSide::WantYes;
  Send(replies, TelnetDo, TelnetTtype);
}

void TelnetAskWindowSize(TelnetState& s, std::string& replies) {
  if (s.him[TelnetNaws] != TelnetSide::No) return;
  s.him[TelnetNaws] = TelnetSide::WantYes;
  Send(replies, TelnetDo, TelnetNaws);
}

void TelnetInput(TelnetState& s, std::string_view bytes, std::string& data, std::string& replies) {
  using In = TelnetState::In;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    switch (s.in) {
      case In::Data:
        if (b == TelnetIac) s.in = In::Iac;
        else Data(s, b, data);
        break;
      case In::Iac: AfterIac(s, b, data); break;
      case In::Option:
        s.in = In::Data;
        Command(s, s.command, b, replies);
        break;
      case In::Sub:
        if (b == TelnetIac) s.in = In::SubIac;
        else SubByte(s, b);
        break;
      case In::SubIac:
        if (b == TelnetSe) {
          s.in = In::Data;
          Subnegotiation(s);
        } else if (b == TelnetIac) {
          s.in = In::Sub;  // a doubled 0xFF inside the subnegotiation
          SubByte(s, b);
        } else {
          AfterIac(s, b, data);  // no SE: take the command as the end of it
        }
        break;
    }
  }
}

void TelnetEscape(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == TelnetIac) out.push_back(c);
  }
}
