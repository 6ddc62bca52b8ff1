// CP437, the character set of the screen model and the user records, and its
// translation to UTF-8 at the edge towards a modern local terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The Unicode character of a CP437 byte (0x00-0x7F are themselves).
char32_t Cp437ToUnicode(uint8_t byte);
// The CP437 byte of a Unicode character, or -1 when CP437 has none.
int Cp437FromUnicode(char32_t c);
// Appends the UTF-8 form of CP437 bytes; control bytes pass unchanged.
void Cp437ToUtf8(const char* bytes, size_t count, std::string& out);
