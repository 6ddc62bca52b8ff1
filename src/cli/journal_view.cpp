/*
 * Turns journal entries into what the command line prints. One group of functions words an entry's
 * head and maker, as text or as a JSON object. ForEachFieldChange rebuilds a record before and
 * after an entry from the block's bytes and hands the visitor one EntryFieldChange at a time,
 * which FieldChangeLine and FieldChangeJson each word in their own form. Record and caller numbers
 * count from 0 inside and are printed from 1. BaseReader fetches single records by number and can
 * supply the current record that the rebuilding starts from.
 */
#include "cli/journal_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "cli/common.h"
#include "cli/output.h"
#include "host/store/files.h"
#include "host/store/userbase.h"
#include "record/fields.h"

namespace {

// The field each byte of the record belongs to.
const std::array<uint16_t, UserRecordSize> FieldOfByte = [] {
  std::array<uint16_t, UserRecordSize> at{};
  for (size_t i = 0; i < RecordFieldCount; ++i)
    for (size_t k = 0; k < RecordFields[i].size; ++k) at[RecordFields[i].offset + k] = uint16_t(i);
  return at;
}();

// The length is bounded by the field, since a name that fills it has no terminating zero.
std::string NameOf(const UserRecord& r) { return FromCp437(r.Name, strnlen(r.Name, sizeof r.Name)); }

// Overwrites only the bytes the runs cover, with their new or old side as fresh says; the rest of
// the record stays as the caller filled it.
void Put(UserRecord& record, std::string_view runs, bool fresh) {
  char* p = reinterpret_cast<char*>(&record);
  JournalForEachRun(runs, [&](size_t offset, size_t length, const char* old, const char* now) {
    std::memcpy(p + offset, fresh ? now : old, length);
  });
}

// Parsing does not throw: number text that is not valid JSON yields a discarded value instead of
// an exception.
nlohmann::json ValueJson(const FieldValue& v) {
  if (v.null) return nullptr;
  if (v.number) return nlohmann::json::parse(v.text, nullptr, false);
  return v.text;
}

// Null and empty text look the same here; ValueJson keeps them apart as null and "".
std::string Shown(const FieldValue& v) { return v.null || v.text.empty() ? "(none)" : TerminalSafe(v.text); }

}  // namespace

std::string LocalTime(int64_t t) { return LocalTimeText(t, "%Y-%m-%d %H:%M:%S"); }

std::string EntryWho(const JournalInfo& info) {
  if (!info.known) return "-";
  std::string who = info.user.empty() ? "uid " + std::to_string(info.uid) : TerminalSafe(info.user);
  if (info.caller >= 0) who += ", caller " + std::to_string(int64_t(info.caller) + 1);
  return who;
}

std::string EntryWhat(const JournalHead& head, const JournalInfo& info) {
  std::string text = TerminalSafe(info.arguments.empty() ? std::string(head.Command) : info.arguments);
  if (head.Undoes) text += " (took back entry " + std::to_string(head.Undoes) + ")";
  return text;
}

nlohmann::json EntryJson(uint32_t id, const JournalScan& scan) {
  const JournalHead& h = scan.head;
  const JournalInfo& i = scan.info;
  std::string iso = LocalTimeText(h.Time, "%Y-%m-%dT%H:%M:%S%z");
  // %z gives the offset without a colon, so one goes in before the last two digits: +0200 becomes
  // +02:00.
  iso.insert(iso.size() - 2, ":");
  nlohmann::json j = {{"type", "entry"},         {"entry", id},         {"time", iso}, {"node", h.Node},
                      {"records", scan.records}, {"command", h.Command}};
  // The value is worked out even when have is false, so the arguments must be harmless to
  // evaluate; the caller and record numbers are widened before 1 is added.
  auto orNull = [](bool have, auto v) { return have ? nlohmann::json(v) : nlohmann::json(nullptr); };
  j["arguments"] = orNull(!i.arguments.empty(), i.arguments);
  j["operator"] = orNull(i.known && !i.user.empty(), i.user);
  j["uid"] = orNull(i.known, i.uid);
  j["caller_record"] = orNull(i.caller >= 0, int64_t(i.caller) + 1);
  j["reason"] = orNull(!i.reason.empty(), i.reason);
  j["undoes"] = orNull(h.Undoes != 0, h.Undoes);
  j["forgotten_record"] = orNull(i.forgotten >= 0, int64_t(i.forgotten) + 1);
  j["cut_short"] = scan.cutShort;
  j["damaged_parts"] = scan.damaged.size();
  return j;
}

void ForEachFieldChange(const JournalRecordView& block, const UserRecord* current,
                        const std::function<void(const EntryFieldChange&)>& visit) {
  UserRecord before{}, after{};
  if (block.kind == JournalKind::Changed) {
    // Both sides start from the same record, so bytes outside the runs are equal in both and a
    // partly changed field still encodes whole.
    if (current) before = after = *current;
    Put(before, block.bytes, false);
    Put(after, block.bytes, true);
  } else {
    // An added or removed block holds the whole record, at least UserRecordSize bytes, not runs.
    std::memcpy(block.kind == JournalKind::Added ? &after : &before, block.bytes.data(), UserRecordSize);
  }
  EntryFieldChange c{block.number, block.kind, NameOf(block.kind == JournalKind::Removed ? before : after),
                     nullptr,      {},         {}};
  // A removal is a single visit with a null field, so visitors must test field before using it.
  if (block.kind == JournalKind::Removed) {
    visit(c);
    return;
  }
  std::vector<bool> marked(RecordFieldCount);
  if (block.kind == JournalKind::Changed) {
    JournalForEachRun(block.bytes, [&](size_t offset, size_t length, const char* old, const char* fresh) {
      // Equal bytes within a run mark nothing, and a field touched by several runs is still
      // visited once.
      for (size_t k = 0; k < length; ++k)
        if (old[k] != fresh[k]) marked[FieldOfByte[offset + k]] = true;
    });
  } else {
    // An added record is compared with an all-zero one, so fields left at zero are not reported.
    UserRecord none{};
    for (size_t i = 0; i < RecordFieldCount; ++i) marked[i] = FieldDiffers(none, after, RecordFields[i]);
  }
  for (size_t i = 0; i < RecordFieldCount; ++i) {
    if (!marked[i]) continue;
    const RecordField& f = RecordFields[i];
    c.field = &f;
    c.hidden = !Exportable(f);
    // The same object serves every visit. Without this reset a hidden field would carry the values
    // of the field before it; a visitor that keeps a change must copy it.
    c.old = c.now = FieldValue{};
    if (!c.hidden) {
      Column column{f.name, &f};
      if (block.kind == JournalKind::Changed) c.old = EncodeField(before, block.number, column);
      else c.old.null = true;
      c.now = EncodeField(after, block.number, column);
    }
    visit(c);
  }
}

std::string FieldChangeLine(const EntryFieldChange& c) {
  std::string line = "record " + std::to_string(int64_t(c.record) + 1) + " (" + TerminalSafe(c.name) + "): ";
  if (!c.field) return line + "removed";
  line += c.field->name;
  if (c.hidden) return line + " changed";
  if (c.kind == JournalKind::Added) return line + " " + Shown(c.now) + " (added)";
  return line + " " + Shown(c.old) + " -> " + Shown(c.now);
}

nlohmann::json FieldChangeJson(uint32_t id, const EntryFieldChange& c) {
  const char* kind = c.kind == JournalKind::Added     ? "added"
                     : c.kind == JournalKind::Removed ? "removed"
                                                      : "changed";
  nlohmann::json j = {
      {"type", "change"}, {"entry", id}, {"record", int64_t(c.record) + 1}, {"name", c.name}, {"kind", kind}};
  if (!c.field) return j;
  j["field"] = c.field->name;
  if (c.hidden) return j;  // the password: that it changed, never its bytes
  j["old"] = c.kind == JournalKind::Added ? nlohmann::json(nullptr) : ValueJson(c.old);
  j["new"] = ValueJson(c.now);
  return j;
}

void PrintJsonLine(const nlohmann::json& object) {
  static const bool terminal = isatty(STDOUT_FILENO);
  // Bytes that are not valid UTF-8 are replaced; the default handler would throw.
  std::string dumped = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // JSON's own escapes stop at U+001F: DEL and the C1 controls are escaped
  // too, so that no line holds a raw control character.
  std::string line;
  for (size_t i = 0; i < dumped.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(dumped[i]);
    unsigned char next = i + 1 < dumped.size() ? static_cast<unsigned char>(dumped[i + 1]) : 0;
    char escape[8];
    if (c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c == 0x7F ? 0x7Fu : unsigned(next));
      line += escape;
      i += c == 0xC2;
    } else {
      line += char(c);
    }
  }
  if (terminal) line = TerminalSafe(line);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// The division drops a partial last record: with records of 1331 bytes, a file of 3000 counts 2.
// The count is taken once, so records appended later are out of reach of Read.
BaseReader::BaseReader(const std::string& systemDir) {
  fd = open(UserBasePath(WithSlash(systemDir)).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0)
    count = int32_t(std::min<off_t>(st.st_size / off_t(UserRecordSize), UserBaseLimit));
}

BaseReader::~BaseReader() {
  if (fd >= 0) close(fd);
}

// A short read counts as failure, so true means the record was filled whole.
bool BaseReader::Read(int32_t number, UserRecord& record) const {
  return fd >= 0 && number >= 0 && number < count &&
         ReadAt(fd, &record, UserRecordSize, off_t(number) * off_t(UserRecordSize)) == UserRecordSize;
}
