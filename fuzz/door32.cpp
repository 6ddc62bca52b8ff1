// DOOR32.SYS, read from the text alone. Properties:
// - a refusal is one line naming the file and a line of it (1 to 11, or 12
//   for a file that ends early);
// - an accepted file gives a record from 0, comm type 0 or 2, a socket
//   only for telnet, a node from 0;
// - lines after the eleventh, and CR LF instead of LF, change nothing.
#include <string>

#include "formats/door32.h"
#include "fuzz.h"

namespace {

const std::string Path = "/bbs/node1/DOOR32.SYS";

struct Outcome {
  bool ok;
  Door32Info info;
  std::string error;
};

Outcome Parse(std::string_view text) {
  Outcome o;
  o.ok = ParseDoor32(Path, text, o.info, o.error);
  return o;
}

bool Same(const Outcome& a, const Outcome& b) {
  if (a.ok != b.ok) return false;
  if (!a.ok) return true;  // the quoted text of the line may differ
  return a.info.commType == b.info.commType && a.info.handle == b.info.handle &&
         a.info.userRecord == b.info.userRecord && a.info.node == b.info.node;
}

void CheckOutcome(const Outcome& o) {
  if (!o.ok) {
    std::string lead = Path + " line ";
    FUZZ_CHECK(o.error.rfind(lead, 0) == 0, "error: %s", o.error.c_str());
    size_t at = lead.size();
    int line = 0;
    while (at < o.error.size() && o.error[at] >= '0' && o.error[at] <= '9')
      line = line * 10 + (o.error[at++] - '0');
    FUZZ_CHECK(line >= 1 && line <= Door32LineCount + 1 && o.error.compare(at, 2, ": ") == 0, "error: %s",
               o.error.c_str());
    FUZZ_CHECK(o.error.find('\n') == std::string::npos, "error of more than one line: %s", o.error.c_str());
    return;
  }
  const Door32Info& i = o.info;
  FUZZ_CHECK(i.path == Path, "path %s", i.path.c_str());
  FUZZ_CHECK(i.userRecord >= 0, "record %d", i.userRecord);
  FUZZ_CHECK(i.node >= 0, "node %d", i.node);
  FUZZ_CHECK(i.commType == Door32Local || i.commType == Door32Telnet, "comm type %d", i.commType);
  FUZZ_CHECK(i.commType == Door32Telnet ? i.handle >= 0 : i.handle == -1, "handle %d for comm type %d", i.handle,
             i.commType);
}

size_t LineCount(std::string_view text) {
  size_t lines = 0;
  while (!text.empty()) {
    ++lines;
    size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Outcome o = Parse(text);
  CheckOutcome(o);
  if (LineCount(text) >= size_t(Door32LineCount)) {
    Outcome more = Parse(text + "\nanother line\n99\n");
    FUZZ_CHECK(Same(o, more), "lines after the eleventh changed the outcome");
  }
  if (text.find('\r') == std::string::npos) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    Outcome dos = Parse(crlf);
    CheckOutcome(dos);
    FUZZ_CHECK(Same(o, dos), "CR LF line ends changed the outcome");
  }
  return 0;
}
