// Validation: the caller picks a template of TEMPLATE.PB, its settings go into
// EditRecord (stored later through the record guard), and a validation
// message may be posted to the user.
#include "editor/validate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/search.h"
#include "host/host.h"
#include "input/line_editor.h"
#include "record/cap.h"
#include "record/datafile.h"
#include "record/dates.h"

RecordDate (*ValidationToday)() = MachineToday;

RecordDate MachineToday() {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  RecordDate d;
  d.Day = static_cast<uint8_t>(t.tm_mday);
  d.Month = static_cast<uint8_t>(t.tm_mon + 1);
  d.Year = static_cast<uint8_t>(t.tm_year);  // years from 1900: 2000 on are 100 and more
  return d;
}

namespace {

TemplateRecord Template;  // the list and then the chosen template are read into it
// The numbers the list showed: under the caller's cap, templates above
// him keep their numbers but are neither shown nor taken.
std::vector<bool> Offered;

std::string TemplateFileName() { return SystemPath + "TEMPLATE.PB"; }

// Lists the templates, numbered from 1, until the file ends or the caller
// stops the listing; returns the last number shown.
int ListTemplates() {
  std::string name = TemplateFileName();
  Offered.assign(1, false);
  int handle = OpenDataFile(name.c_str(), ReadShared);
  if (handle == 0) return 0;
  // The listing waits at its "More?" prompt, where the run may end: the
  // file and its lock must not outlive the run.
  FdGuard open(handle);
  HostInitLineCounter();
  HostLineCounter();
  HostLineCounter();
  int highest = 0;
  for (int n = 1;; ++n) {
    // A short piece at the end is no template: choosing it would mix its
    // bytes with those of the record read before.
    if (read(handle, &Template, sizeof Template) != ssize_t(sizeof Template)) break;
    Offered.resize(size_t(n) + 1);
    if (TemplateAboveCaller(Template)) continue;
    Offered[size_t(n)] = true;
    HostPrint(" \x02%-5i\x07\xB3  \x06%s\n", n, FieldText(Template.Name).c_str());
    highest = n;
    if (!HostLineCounter()) break;
  }
  CloseDataFile(open.Release());
  return highest;
}

}  // namespace

bool ReadTemplate(int n, TemplateRecord& t) {
  std::string name = TemplateFileName();
  int handle = OpenDataFile(name.c_str(), ReadShared);
  if (handle == 0) return false;
  off_t at = static_cast<off_t>(n - 1) * static_cast<off_t>(TemplateRecordSize);
  ssize_t got = pread(handle, &t, sizeof t, at);
  CloseDataFile(handle);
  return got == ssize_t(sizeof t);
}

int CountTemplates() {
  struct stat st;
  return stat(TemplateFileName().c_str(), &st) == 0 ? int(st.st_size / off_t(TemplateRecordSize)) : 0;
}

namespace {

// A path with a blank in it is one word of the command only in quotes.
std::string CommandWord(const std::string& path) {
  return path.find_first_of(" \t") == std::string::npos ? path : "\"" + path + "\"";
}

void SetUserBit(uint8_t choice, uint32_t bit) {
  if (choice == 0) EditRecord.UserFlags &= ~bit;
  else if (choice == 1) EditRecord.UserFlags |= bit;
}

void PostValidationMessage() {
  HostPrint("\n\x06Would you like to post a validation message to this user? ");
  if (!HostAsk(1)) return;
  HostPrint("\n\x02Please enter the message base # to post this message in.\n\x07");
  char areaText[6] = "1";
  EditLine(areaText, 5, EditDigits | EditOverwrite, sizeof areaText);
  int area = EnteredNumber(areaText);  // as typed: the host refuses areas it does not have
  HostPrint("\n\x03Please enter the subject:\n\x07");
  char subject[33] = "";
  EditLine(subject, 32, EditAny, sizeof subject);

  PostTemplateMessage(Template, FieldText(CurrentUser.Name), FieldText(EditRecord.Name), subject, area);
}

}  // namespace

bool PostTemplateMessage(const TemplateRecord& t, const std::string& from, const std::string& to,
                         const char* subject, int area) {
  // A text left from an earlier post must never go out as this one: with
  // MSGTMP gone, a copy or an edit that fails posts nothing.
  unlink((MsgTmpPath + "MSGTMP").c_str());
  std::string msgFile = FieldText(t.MsgFile);
  if (!msgFile.empty()) {
    // The name comes from a shared file and becomes part of a command line.
    if (!IsPlainDosName(msgFile)) {
      HostPrint("\n\x04The message file is not a plain file name: nothing was posted. \x07Press [Enter]\t");
      return false;
    }
    std::string command =
        "*Zcopy " + CommandWord(HostMsgFilePath() + msgFile + ".VMG") + " " + CommandWord(MsgTmpPath + "MSGTMP");
    HostMenuFunction(7, command.c_str());
  } else {
    HostComposeMessage();
  }
  HostPostMessage(from.c_str(), to.c_str(), subject, area, 1);
  return true;
}

bool IsPlainDosName(std::string_view name) {
  if (name.empty() || name.size() > 8 || name == "." || name == "..") return false;
  for (char ch : name) {
    uint8_t c = static_cast<uint8_t>(ch);
    // A quote would end the quoting of a directory with a blank in its name.
    if (c < 0x20 || c == 0x7F || c == ' ' || c == '"' || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

void ApplyTemplate(const TemplateRecord& t) {
  UserRecord& r = EditRecord;
  if (t.ExpDays != 0) {
    RecordDate exp = r.ExpDate;
    if (exp.Year == 0) exp = ValidationToday();
    AddDaysToDate(exp, t.ExpDays);
    r.ExpDate = exp;
  }
  r.Level = t.Level;
  SetFieldText(r.Comment, FieldText(t.Comment));
  r.ExpLevel = t.ExpLevel;
  r.TbTimeBalance = static_cast<int16_t>(r.TbTimeBalance + t.TimeBalance);
  r.TbKbBalance = static_cast<int16_t>(r.TbKbBalance + t.KbBalance);
  r.NetmailCredit += static_cast<uint32_t>(static_cast<int32_t>(t.NetmailCredit));
  r.ExpFlagsOn = t.ExpFlagsOn;
  r.ExpFlagsOff = t.ExpFlagsOff;
  r.AccessFlags = (r.AccessFlags | t.FlagsOn) & ~t.FlagsOff;
  if (t.LogLevel != 4) r.LogLevel = t.LogLevel;
  SetUserBit(t.Hidden, UfHidden);
  SetUserBit(t.NoTopStatistics, UfNoTopStatistics);
  SetUserBit(t.AttentionMusic, UfAttentionMusic);
  SetUserBit(t.NoKill, UfNoKill);
  SetUserBit(t.IgnoreDownloadHours, UfIgnoreDownloadHours);
}

void ValidateCommand() {
  HostPrint("\f\x03%33sValidate User\n", "");
  HostPrint("\x07\xC4\xC4\xC4\xC4\xC4\xC4\xC2%s\n", std::string(72, '\xC4').c_str());
  int highest = ListTemplates();
  HostPrint("\x01Select template to validate user with (Press ENTER to abort) \x07> ");
  char text[6] = "0";
  EditLine(text, 5, EditDigits | EditOverwrite, sizeof text);
  int n = EnteredNumber(text);
  if (n < 1 || n > highest || !Offered[size_t(n)]) return;
  HostPrint("\n\x02Validate user with template #\x07%i\x02.  Are you sure? ", n);
  if (!HostAsk(0)) return;
  RecordModified = true;
  if (!ReadTemplate(n, Template)) return;     // never apply what an earlier read left in the buffer
  if (TemplateAboveCaller(Template)) return;  // changed in the file since it was listed
  RecordValidated = true;                     // its save is journalled as a validation
  ApplyTemplate(Template);
  PostValidationMessage();
}
