// CP437, the character set of the screen model and the user records, and its
// translation to and from UTF-8 at the edge towards a modern terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character of a CP437 byte (0x00-0x7F are themselves). For
// the tests and fuzzers: the program translates whole runs.
char32_t Cp437ToUnicode(uint8_t byte);
// The CP437 byte of a Unicode character, or -1 when CP437 has none.
int Cp437FromUnicode(char32_t c);
// Appends the UTF-8 form of CP437 bytes; control bytes pass unchanged.
void Cp437ToUtf8(const char* bytes, size_t count, std::string& out);

// UTF-8: the length of a character from its lead byte (0 for a byte that
// leads none), and the value of a complete character, -1 for an overlong
// form (which would hide another character).
int Utf8Length(uint8_t lead);
int32_t Utf8Value(std::string_view character);

// Typed UTF-8 as CP437; characters CP437 lacks are dropped. A character may
// arrive split over several pieces.
struct Utf8Input {
  std::string pending;  // a character begun in an earlier piece
};
void Utf8ToCp437(Utf8Input& state, std::string_view bytes, std::string& out);
