// The in-place line editor.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int EditAny = 0;
constexpr int EditUpper = 2;
constexpr int EditDigits = 3;
constexpr int EditOverwrite = 0x20;  // flag: typed characters replace
constexpr int EditMasked = 0x40;     // flag: typed characters show as '*' (secrets)
constexpr char FillChar = '\xB0';

// Edits the zero-terminated text in place until Enter. The buffer holds
// capacity bytes (0: maxLength + 1); a text longer than maxLength keeps its
// tail unless the caller deletes or types over it.
void EditLine(char* text, int maxLength, int mode, size_t capacity = 0);

// The value of a number typed in the line editor: an optional minus, then
// the digits up to the first other character (empty is 0), held within
// low..high instead of wrapping, however many digits were typed.
int64_t ClampedNumber(const char* text, int64_t low, int64_t high);
