// Texts and numbers of the user records written for other programs: decimal
// numbers, and CP437 texts as UTF-8 inside a JSON string or as a CSV field.
// Each appends to out. The benches' export stand-ins and the tests use them;
// the command line's export has writers of its own (src/cli/output.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

void AppendDecimal(std::string& out, int64_t value);
// The text as the inside of a JSON string (the quotes are the caller's):
// UTF-8, with '"', '\' and the control bytes escaped (the short forms
// where JSON has one, as Python's json module writes them).
void AppendJsonText(std::string& out, const char* bytes, size_t count);
// The text as one CSV field (RFC 4180): UTF-8, in double quotes with every
// quote doubled when it holds a comma, a quote, CR or LF, else as it is.
void AppendCsvText(std::string& out, const char* bytes, size_t count);
