// The titled field box and the date and time editor.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int KindTime = 0x61;
constexpr int KindDate = 0x62;

// Draws a titled box at (column, row) and edits the value in it: a text
// buffer (capacity bytes, 0 = width + 1) for line-editor kinds, a three-byte
// RecordDate or RecordTime for KindDate and KindTime.
void EditInBox(int column, int row, int width, void* value, const char* title, int kind, size_t capacity = 0);

// Edits a date (day, month, year bytes) or time (hour, minute, second) that
// the caller has printed, with the cursor on its first character.
void EditDateTime(uint8_t* value, int kind);
