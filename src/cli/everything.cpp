// show RECORD --everything: what TORVEX holds of one user, in one stream of
// JSON lines: his record, every journal entry that touched it (with each
// field it changed), and the messages addressed to him in the message base.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "cli/codec.h"
#include "cli/common.h"
#include "cli/journal_view.h"
#include "cli/output.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "host/store/journal.h"

namespace {

// The columns are those the export uses, so a field that ExportColumns leaves out is missing here
// too.
nlohmann::json RecordJson(const UserRecord& r, int32_t n) {
  nlohmann::json j = {{"type", "record"}};
  for (const Column& c : ExportColumns()) {
    FieldValue v = EncodeField(r, n, c);
    // Number text is parsed with exceptions off: text that is not valid JSON gives a discarded
    // value instead of a throw that would end the stream.
    if (v.null) j[c.name] = nullptr;
    else if (v.number) j[c.name] = nlohmann::json::parse(v.text, nullptr, false);
    else j[c.name] = v.text;
  }
  return j;
}

// Every entry that changed record n (or forgot it), oldest first, each
// followed by the fields it changed; a chunk at a time.
void WriteEntries(const std::string& dir, int32_t n, const UserRecord& now) {
  for (uint32_t id : JournalIds(dir)) {
    // Held back until the scan ends, because the entry's own line must come first and only then is
    // it known whether the entry concerns this record.
    std::vector<nlohmann::json> changes;
    auto visit = [&](const JournalRecordView& r) {
      if (r.number != n) return;
      ForEachFieldChange(r, &now, [&](const EntryFieldChange& c) { changes.push_back(FieldChangeJson(id, c)); });
    };
    JournalScan scan;
    scan.chunk = [&](const JournalChunkHead& head, std::string_view body, uint64_t) {
      // The head's range lets a chunk be passed over without walking its body: with First 100 and
      // Last 199, n = 250 is skipped. visit still compares numbers, since a chunk in range holds
      // other records too.
      if (head.First <= n && n <= head.Last) JournalForEachRecord(body, visit);
    };
    scan.blockOne = visit;
    std::string error;
    // An entry that fails to scan gives no line at all, not even the changes gathered before the
    // failure.
    if (!JournalScanEntry(dir, id, scan, error)) continue;
    // A forget's entry names the record in info.forgotten and may hold no changes of it, so an
    // empty list alone does not rule an entry out.
    if (changes.empty() && scan.info.forgotten != n) continue;
    PrintJsonLine(EntryJson(id, scan));
    for (const nlohmann::json& c : changes) PrintJsonLine(c);
  }
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Each digit adds six bits and a byte leaves as soon as eight are there. "SGk=" gives 'H' after
// the second digit with 4 bits over, then 'i' after the third with 2 over, which are dropped.
std::string FromBase64(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int have = 0;
  for (char c : text) {
    int d = Base64Digit(c);
    // Skips the '=' padding, and line ends or other strays with it.
    if (d < 0) continue;
    // Bits already output are never cleared: they move up and out of the 32-bit word, and the mask
    // below hides them.
    bits = bits << 6 | uint32_t(d);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out += char((bits >> have) & 0xFF);
    }
  }
  return out;
}

// A header's text: encoded words (=?utf-8?b?...?=, as the message base
// writes them) decoded, a quoted string unquoted.
std::string HeaderText(const std::string& value) {
  std::string v = value;
  // A quoted string ends at its first unescaped quote, and what follows is ignored. Encoded words
  // inside the quotes are not decoded.
  if (!v.empty() && v[0] == '"') {
    std::string out;
    for (size_t i = 1; i < v.size() && v[i] != '"'; ++i) {
      // A backslash gives way to the character after it, so an escaped quote is kept as text and
      // does not end the loop.
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  std::string out;
  for (size_t at = 0; at < v.size();) {
    size_t start = v.find("=?", at);
    if (start == std::string::npos) {
      out += v.substr(at);
      break;
    }
    size_t q1 = v.find('?', start + 2), q2 = q1 == std::string::npos ? q1 : v.find('?', q1 + 1);
    // The search starts past q2 because a payload may itself begin with '=', which together with
    // the '?' at q2 would look like the closing mark.
    size_t end = q2 == std::string::npos ? q2 : v.find("?=", q2 + 1);
    // An encoded word that is not complete is kept as plain text, with all that follows it.
    if (end == std::string::npos) {
      out += v.substr(at);
      break;
    }
    std::string between = v.substr(at, start - at);
    if (between.find_first_not_of(" \t") != std::string::npos) out += between;  // space between words goes
    // The encoding must be the single letter between the two question marks. In "=?utf-8?b?SGk=?="
    // q1 is 7, q2 is 9 and end is 14, so the four characters from 10 are decoded to "Hi"; a word
    // in another encoding is copied whole, marks included.
    bool base64 = q2 == q1 + 2 && (v[q1 + 1] == 'b' || v[q1 + 1] == 'B');
    out += base64 ? FromBase64(std::string_view(v).substr(q2 + 1, end - q2 - 1)) : v.substr(start, end + 2 - start);
    at = end + 2;
  }
  return out;
}

// The display name of a mailbox ("Name" <address>, or encoded words before it).
std::string DisplayName(const std::string& mailbox) {
  // The last '<' opens the address, so one inside a quoted name stays in the name. Without any,
  // the whole value is the name; with nothing before it, the name is empty.
  size_t lt = mailbox.rfind('<');
  std::string phrase = mailbox.substr(0, lt == std::string::npos ? mailbox.size() : lt);
  while (!phrase.empty() && (phrase.back() == ' ' || phrase.back() == '\t')) phrase.pop_back();
  return HeaderText(phrase);
}

bool SameName(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct Message {
  std::map<std::string, std::string> headers;  // lower-case names, unfolded
  std::string text;
};

// The messages of an mbox (mboxrd: a body line ">From " lost one '>').
std::vector<Message> ReadMbox(const std::string& bytes) {
  std::vector<Message> messages;
  bool inHeaders = false;
  std::string last;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? bytes.size() : end + 1;
    // Checked before the header state, so a "From " line starts a new message even when the one
    // before had no blank line after its headers. Body lines must therefore come quoted with '>'.
    if (line.rfind("From ", 0) == 0) {
      messages.emplace_back();
      inHeaders = true;
      continue;
    }
    // Lines ahead of the first "From " line belong to no message and are dropped.
    if (messages.empty()) continue;
    Message& m = messages.back();
    if (inHeaders) {
      if (line.empty()) {
        inHeaders = false;
      } else if ((line[0] == ' ' || line[0] == '\t') && !last.empty()) {
        m.headers[last] += line.substr(1);
      } else if (size_t colon = line.find(':'); colon != std::string::npos) {
        last = line.substr(0, colon);
        // Lower case here is what lets WriteMessages look up "to" or "message-id" however the file
        // spells them.
        for (char& c : last) c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t v = line.find_first_not_of(' ', colon + 1);
        // A header given twice keeps its last value.
        m.headers[last] = v == std::string::npos ? "" : line.substr(v);
      }
      continue;
    }
    size_t quotes = line.find_first_not_of('>');
    // One '>' goes and the rest stay: ">>From x" has quotes = 2 and becomes ">From x". A line such
    // as ">Hello" is left alone.
    if (quotes != std::string::npos && quotes > 0 && line.compare(quotes, 5, "From ") == 0) line.erase(0, 1);
    m.text += line + "\n";
  }
  // The blank line that closes each message is the mbox's, not the text's.
  for (Message& m : messages)
    if (m.text.size() >= 2 && m.text.compare(m.text.size() - 2, 2, "\n\n") == 0) m.text.pop_back();
  return messages;
}

// The messages addressed to him in the message base: AREAnnnn.mbox files.
void WriteMessages(const std::string& name) {
  std::vector<std::string> files;
  if (DIR* d = opendir(HostMsgBase.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string f = e->d_name;
      // The size test asks for at least two characters between "AREA" and ".mbox".
      if (f.size() > 10 && f.rfind("AREA", 0) == 0 && f.compare(f.size() - 5, 5, ".mbox") == 0) files.push_back(f);
    }
    closedir(d);
  }
  // readdir promises no order; sorting by name keeps the output the same from run to run.
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) {
    std::string bytes;
    if (!ReadWholeFile(HostMsgBase + f, bytes)) continue;
    // atoi stops at the first character that is no digit: "AREA0012.mbox" gives 12.
    int area = std::atoi(f.c_str() + 4);
    for (const Message& m : ReadMbox(bytes)) {
      auto header = [&](const char* key) {
        auto it = m.headers.find(key);
        // A missing header reads as empty text, so its key is still printed.
        return it == m.headers.end() ? std::string() : it->second;
      };
      // Without the test for an empty name, a record with no name would match every message whose
      // recipient has no display name.
      if (name.empty() || !SameName(DisplayName(header("to")), name)) continue;
      PrintJsonLine({{"type", "message"},
                     {"area", area},
                     {"file", HostMsgBase + f},
                     {"from", DisplayName(header("from"))},
                     {"to", DisplayName(header("to"))},
                     {"subject", HeaderText(header("subject"))},
                     {"date", header("date")},
                     {"message_id", header("message-id")},
                     {"text", m.text}});
    }
  }
}

}  // namespace

int ShowEverything(const HostSettings& s, int32_t n, const UserRecord& r) {
  PrintJsonLine(RecordJson(r, n));
  WriteEntries(WithSlash(s.systemDir), n, r);
  // The length is bounded by the field, which may be full and have no closing zero. Only the name
  // the record holds now is looked for, not earlier ones from the journal.
  WriteMessages(FromCp437(r.Name, strnlen(r.Name, sizeof r.Name)));
  return ExitNormal;
}
