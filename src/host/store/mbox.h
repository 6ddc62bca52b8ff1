// The host's message base: one file per message area, AREAnnnn.mbox (the
// area number with at least four digits, AREA0001.mbox to AREA65535.mbox),
// each an mbox of RFC 4155 with ">From " quoting of body lines (mboxrd).
// Any mbox reader reads it; texts are stored as UTF-8.
#pragma once
#include <ctime>
#include <string>

// The file of one area in the message base directory base (ending in '/').
std::string MboxAreaFile(const std::string& base, int area);
// One message: the separator line, the headers (names and subject as
// UTF-8, encoded words where they are not ASCII; a Message-ID unique to the
// message), and the CP437 text as UTF-8 lines, quoted where a line would
// read as a separator.
std::string MboxMessage(const char* from, const char* to, const char* subject, const std::string& text, time_t now);
// Appends one message under an exclusive lock on the file, after making
// sure the file so far ends with the blank line that closes its last
// message. False with the reason in error.
bool MboxAppend(const std::string& path, const std::string& message, std::string& error);
