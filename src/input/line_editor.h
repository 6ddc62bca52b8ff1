// The in-place line editor.
#pragma once
#include <cstddef>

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
