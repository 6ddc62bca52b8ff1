// What check finds in a user base, for check itself and for the digest.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Where the findings go: a line of text each (on stdout, or gathered in
// text), or a JSON object each on stdout.
struct Findings {
  bool json = false;
  std::string* text = nullptr;  // lines gathered here rather than printed
  int problems = 0;
};

// Checks the bytes of a user base (of the system directory dir, ending in
// '/'): the file's length, every record's texts, dates and record number,
// and the users themselves. The count of the problems --repair mends; the
// records whose record number is not their place in misnumbered.
int CheckBase(const std::string& dir, const std::string& bytes, Findings& f, std::vector<size_t>& misnumbered);
