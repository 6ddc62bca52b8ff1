// validate: the editor's validation of one user with a template of
// TEMPLATE.PB, stored as every command stores, and its message posted.
#include <cstdio>
#include <cstring>

#include "cli/codec.h"
#include "cli/common.h"
#include "editor/validate.h"
#include "host/services/services.h"
#include "record/edit_state.h"
#include "record/guard.h"

namespace {

// A template by its number from 1 or its whole name (either case); 0 or
// the exit status after a line on stderr.
int FindTemplate(const std::string& word, int& number, TemplateRecord& t) {
  int count = CountTemplates();
  if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
    int64_t n = 0;
    std::string why;
    if (count == 0 || !ParseCount("TEMPLATE", word, 1, count, n, why))
      return CliFail("no template " + word + " in TEMPLATE.PB (templates 1 to " + std::to_string(count) + ")",
                     ExitUsage);
    number = int(n);
    return ReadTemplate(number, t) ? 0 : CliFail("TEMPLATE.PB could not be read", ExitFileError);
  }
  std::string name, why;
  if (!ToCp437(word, name, why)) return CliFail("the template '" + word + "': " + why, ExitUsage);
  // number is also the mark that a match was found, which works because templates count from 1.
  // The loop runs on after a match, since a second template of that name must be refused rather
  // than the first one taken.
  number = 0;
  for (int n = 1; n <= count; ++n) {
    TemplateRecord candidate;
    if (!ReadTemplate(n, candidate) || !SameText(FieldText(candidate.Name), name)) continue;
    if (number) return CliFail("two templates are named '" + word + "': give its number", ExitUsage);
    number = n;
    t = candidate;
  }
  return number ? 0 : CliFail("no template is named '" + word + "'", ExitNoMatch);
}

// Carries the template into ValidateRecord and the outcome back: online when the user was skipped,
// stored for the record with the template applied.
struct Validation {
  const TemplateRecord* t;
  bool online = false;
  UserRecord stored;
};

// Under the record's lock: the template onto the record as it stands.
bool ValidateRecord(UserRecord& record, void* context) {
  auto& v = *static_cast<Validation*>(context);
  // Asked again of the record now under the lock, because the preview in CliValidate was made from
  // an earlier read.
  if (IsUserOnlineAsRead(record)) {
    v.online = true;
    return false;
  }
  // ApplyTemplate works on the global EditRecord, so the record is copied in and the result copied
  // out. This also replaces what the preview left there.
  EditRecord = record;
  ApplyTemplate(*v.t);
  record = EditRecord;
  v.stored = record;
  return true;
}

}  // namespace

// Shows first and writes second. The template is applied to a copy for the preview, and only with
// --yes is it applied again, to the record as it then stands, and the message posted.
int CliValidate(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("validate", args,
                                {{"--yes", false}, {"--area", true}, {"--subject", true}, {"--no-message", false}},
                                false, a);
      st >= 0)
    return st;
  if (a.words.size() != 2) return CliFail("validate takes RECORD TEMPLATE (see torvex help validate)", ExitUsage);
  int64_t area = 1;
  std::string error, subject;
  if (a.Has("--area") && !ParseCount("--area", a.Value("--area"), 1, 65535, area, error))
    return CliFail(error, ExitUsage);
  // Without --subject Value gives an empty text, which passes. The 32 is counted after the
  // conversion to CP437.
  if (!ToCp437(a.Value("--subject"), subject, error) || subject.size() > 32)
    return CliFail("--subject takes a text of up to 32 characters", ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  int32_t number = 0;
  if (int status = ResolveRecord(a.words[0], number)) return status;
  int templateNumber = 0;
  TemplateRecord t;
  if (int status = FindTemplate(a.words[1], templateNumber, t)) return status;
  UserRecord before;
  if (!CliReadUser(before, number)) return CliFail("record " + a.words[0] + " could not be read", ExitFileError);
  // A trial run in memory: before stays untouched so that ChangedFieldsText can compare the two.
  EditRecord = before;
  ApplyTemplate(t);
  // strnlen keeps the read inside the field even where the name fills it with no closing zero.
  std::string name = FromCp437(before.Name, strnlen(before.Name, sizeof before.Name));
  std::string file = FieldText(t.MsgFile);
  bool message = !a.Has("--no-message") && !file.empty();
  std::printf("record %d (%s) with template %d (%s): %s\n", number + 1, name.c_str(), templateNumber,
              FromCp437(t.Name, strnlen(t.Name, sizeof t.Name)).c_str(),
              ChangedFieldsText(before, EditRecord, number).c_str());
  if (message) std::printf("message %s.VMG to area %d\n", file.c_str(), int(area));
  else std::printf("no message: %s\n", file.empty() ? "the template names no message file" : "--no-message");
  if (!a.Has("--yes")) {
    std::printf("run again with --yes to validate\n");
    return ExitRefused;
  }
  // Tested only after the preview, so a base open for reading only can still show what would
  // change.
  if (CliReadOnly()) return CliFail("the user base is open for reading only: nothing was written", ExitFileError);
  std::string command = "validate " + std::to_string(number + 1) + " " + std::to_string(templateNumber);
  CliBeginEntry(command.c_str());
  RefreshOnlineList();
  Validation v{&t, false, {}};
  std::string why;
  int32_t stored = CliUpdateUsers(number, 1, ValidateRecord, &v, why);
  // The entry is closed before the results are looked at, so none of the returns below leaves it
  // open.
  CliEndEntry();
  if (stored < 0 || !why.empty())
    return CliFail("record " + std::to_string(number + 1) + ": " + why, ExitFileError);
  if (v.online)
    return CliFail("record " + std::to_string(number + 1) + " (" + name + ") is on line: skipped", ExitRefused);
  std::printf("1 user validated\n");
  if (!message) return ExitNormal;
  // Takes away any notice from earlier steps, so that the one read after posting belongs to the
  // message.
  CliTakeNotice();
  // The name comes from the record as updated under the lock, not from the preview's copy.
  PostTemplateMessage(t, FieldText(CurrentUser.Name), FieldText(v.stored.Name), subject.c_str(), int(area));
  // The user is already validated at this point, so a failed message is a partial success and has
  // its own status.
  if (std::string notice = CliTakeNotice(); !notice.empty())
    return CliFail("the message was not posted: " + notice, ExitPartial);
  std::printf("message posted to area %d\n", int(area));
  return ExitNormal;
}
