// The telnet protocol on a caller's socket: the options a BBS door offers,
// the commands stripped from what the caller sends, 0xFF doubled on the way
// out. Pure: bytes in, data bytes and replies out, so tests can pin it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

constexpr uint8_t TelnetIac = 255;
constexpr uint8_t TelnetDont = 254;
constexpr uint8_t TelnetDo = 253;
constexpr uint8_t TelnetWont = 252;
constexpr uint8_t TelnetWill = 251;
constexpr uint8_t TelnetSb = 250;
constexpr uint8_t TelnetSe = 240;

constexpr uint8_t TelnetBinary = 0;
constexpr uint8_t TelnetEcho = 1;
constexpr uint8_t TelnetSga = 3;
constexpr uint8_t TelnetTtype = 24;  // terminal type (RFC 1091)
constexpr uint8_t TelnetNaws = 31;   // the caller's window size

// Where one side of one option stands (the four states of RFC 1143, without
// its queue: we never change our mind while a request is open).
enum class TelnetSide : uint8_t { No, Yes, WantYes, WantNo };

struct TelnetState {
  enum class In : uint8_t { Data, Iac, Option, Sub, SubIac } in = In::Data;
  uint8_t command = 0;       // WILL/WONT/DO/DONT waiting for its option byte
  bool afterCr = false;      // a CR was passed on: a NUL or LF after it is part of it
  TelnetSide us[256] = {};   // options we perform (answers to DO/DONT)
  TelnetSide him[256] = {};  // options the caller performs (answers to WILL/WONT)
  std::string sub;           // the subnegotiation being read, IAC IAC undone (bounded)
  std::string terminalType;  // the terminal type the client named first; empty until then
  // The caller's window as NAWS last reported it (0: not said), and how
  // many reports came, so that a change is seen.
  int windowColumns = 0, windowRows = 0;
  uint32_t windowReports = 0;
};

// Starts a session: appends our offers (WILL ECHO, WILL SGA, DO SGA,
// WILL BINARY, DO BINARY) to replies.
void TelnetStart(TelnetState& state, std::string& replies);
// Asks the client for its terminal type (DO TTYPE, then SEND once it
// agrees); the answer lands in state.terminalType.
void TelnetAskTerminalType(TelnetState& state, std::string& replies);
// Asks the caller for its window size and every change of it (DO NAWS).
void TelnetAskWindowSize(TelnetState& state, std::string& replies);
// Takes bytes from the caller. Appends the data bytes (commands stripped,
// IAC IAC as one 0xFF, CR NUL / CR LF / CR as one CR) to data and the
// answers to option requests to replies.
void TelnetInput(TelnetState& state, std::string_view bytes, std::string& data, std::string& replies);
// Appends bytes for the caller with every 0xFF doubled.
void TelnetEscape(std::string_view bytes, std::string& out);
