// The telnet layer on a caller's socket. The first byte picks raw bytes or a
// generated session and the chunking. Properties:
// - data, replies and the final state do not depend on how the stream was
//   split into reads;
// - replies are whole option answers (IAC WILL/WONT/DO/DONT option), never
//   anything else;
// - in a generated session (data escaped with TelnetEscape and commands,
//   option requests and subnegotiations mixed in) the data that comes out is
//   exactly the data that went in, with Enter (CR LF, CR NUL) as one CR:
//   no command byte ever leaks into the data;
// - a request that only confirms where an option stands is never answered,
//   in any state the stream left (what keeps two ends from answering each
//   other forever).
#include <cstring>

#include "fuzz.h"
#include "host/term/telnet.h"

namespace {

struct Result {
  std::string data, replies;
  TelnetState state;
};

bool SameState(const TelnetState& a, const TelnetState& b) {
  return a.in == b.in && a.afterCr == b.afterCr && (a.in != TelnetState::In::Option || a.command == b.command) &&
         std::memcmp(a.us, b.us, sizeof a.us) == 0 && std::memcmp(a.him, b.him, sizeof a.him) == 0;
}

template <typename Pieces>
Result Run(Pieces pieces) {
  Result r;
  std::string offers;
  TelnetStart(r.state, offers);
  pieces([&](std::string_view piece) { TelnetInput(r.state, piece, r.data, r.replies); });
  return r;
}

void CheckReplies(const std::string& replies) {
  FUZZ_CHECK(replies.size() % 3 == 0, "replies of %zu bytes", replies.size());
  for (size_t i = 0; i < replies.size(); i += 3) {
    uint8_t iac = uint8_t(replies[i]), command = uint8_t(replies[i + 1]);
    FUZZ_CHECK(iac == TelnetIac && command >= TelnetWill && command <= TelnetDont, "reply %02x %02x", iac, command);
  }
}

// Enter as the caller's side sends it, folded to the one CR the data holds.
std::string FoldEnter(const std::string& sent) {
  std::string out;
  bool afterCr = false;
  for (char c : sent) {
    bool part = afterCr && (c == 0 || c == '\n');
    afterCr = c == '\r';
    if (!part) out.push_back(c);
  }
  return out;
}

// Pairs of input bytes become the pieces of a session.
void Generate(const uint8_t* data, size_t size, std::string& stream, std::string& sent) {
  static const uint8_t Plain[] = {241, 242, 243, 244, 245, 246, 247, 248, 249, TelnetSe};
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint8_t op = data[i], value = data[i + 1];
    switch (op % 5) {
      case 0:
      case 1: {  // a data byte, 0xFF included
        char c = static_cast<char>(value);
        sent.push_back(c);
        TelnetEscape(std::string_view(&c, 1), stream);
        break;
      }
      case 2:  // an option request
        stream.push_back(static_cast<char>(TelnetIac));
        stream.push_back(static_cast<char>(TelnetWill + op / 5 % 4));
        stream.push_back(static_cast<char>(value));
        break;
      case 3: {  // a subnegotiation with an escaped payload
        stream.push_back(static_cast<char>(TelnetIac));
        stream.push_back(static_cast<char>(TelnetSb));
        std::string payload(size_t(op / 5 % 6), static_cast<char>(value));
        TelnetEscape(payload, stream);
        stream.push_back(static_cast<char>(TelnetIac));
        stream.push_back(static_cast<char>(TelnetSe));
        break;
      }
      default:  // a command without option (NOP, GA, AYT, a stray SE...)
        stream.push_back(static_cast<char>(TelnetIac));
        stream.push_back(static_cast<char>(Plain[value % sizeof Plain]));
        break;
    }
  }
}

// The rule that keeps two ends from answering each other forever: a request
// that only confirms where an option stands gets no reply, whatever came
// before. Asked of every option on a copy of the state.
void CheckConfirmationsUnanswered(const TelnetState& after) {
  if (after.in != TelnetState::In::Data) return;
  for (int option = 0; option < 256; ++option) {
    for (bool ours : {false, true}) {
      TelnetSide side = ours ? after.us[option] : after.him[option];
      if (side != TelnetSide::Yes && side != TelnetSide::No) continue;
      bool yes = side == TelnetSide::Yes;
      uint8_t command = ours ? (yes ? TelnetDo : TelnetDont) : (yes ? TelnetWill : TelnetWont);
      TelnetState copy = after;
      std::string data, replies;
      const char request[] = {char(TelnetIac), char(command), char(option)};
      TelnetInput(copy, std::string_view(request, 3), data, replies);
      FUZZ_CHECK(replies.empty(), "a confirming %u of option %d was answered", unsigned(command), option);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t flags = data[0];
  std::string stream, sent;
  bool generated = flags & 1;
  if (generated) Generate(data + 1, size - 1, stream, sent);
  else stream.assign(reinterpret_cast<const char*>(data + 1), size - 1);

  Result whole = Run([&](auto feed) { feed(stream); });
  Result chunked = Run([&](auto feed) { fuzz::InChunks(stream, {flags, 9}, feed); });
  FUZZ_CHECK(whole.data == chunked.data, "data differs by the split");
  FUZZ_CHECK(whole.replies == chunked.replies, "replies differ by the split");
  FUZZ_CHECK(SameState(whole.state, chunked.state), "the state differs by the split");
  CheckReplies(whole.replies);
  if (generated)
    FUZZ_CHECK(whole.data == FoldEnter(sent), "%zu data bytes sent, %zu out", sent.size(), whole.data.size());
  CheckConfirmationsUnanswered(whole.state);
  return 0;
}
