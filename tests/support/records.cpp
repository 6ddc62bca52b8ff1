/*
 * Fills one user record by hand with values chosen to show damage: high bits, a negative number,
 * bytes behind the texts and patterned reserved stretches. A test can then compare the record
 * before and after it passes through other code.
 */
#include "records.h"

namespace testutil {

UserRecord EveryFieldRecord() {
  UserRecord r{};
  r.RecordNo = 0;
  SetFieldText(r.Name, "Sysop Supreme");
  // With its top bit set, the value would turn negative in a signed 32-bit integer.
  r.UserFlags = UfAnsi | UfHidden | 0x80000000u;
  SetFieldText(r.Alias, "Sys");
  SetFieldText(r.Password, "secret");
  r.Reserved05D[0] = 1, r.Reserved05D[1] = 2, r.Reserved05D[2] = 3;
  r.Level = 100;
  SetFieldText(r.Country, "Nowhere Land");
  SetFieldText(r.State, "Ohio");
  SetFieldText(r.City, "Springfield");
  // "Springfield" takes indexes 0 to 10, so index 25 lies well behind its end.
  r.City[25] = '\xEE';  // bytes after a terminator are the host's too
  r.Comment[80] = '\xCC';
  SetFieldText(r.Company, "Acme Corp");
  SetFieldText(r.Address1, "1 Main St");
  SetFieldText(r.Address2, "Suite 2");
  SetFieldText(r.Address3, "Box 3");
  SetFieldText(r.Comment, "A comment");
  SetFieldText(r.ForwardTo, "Other User");
  // 24 cannot be a month, so a swap of the first two numbers shows.
  r.BirthDate = {24, 12, 95};
  SetFieldText(r.VoicePhone, "555-1234");
  SetFieldText(r.DataPhone, "555-5678");
  SetFieldText(r.FaxPhone, "555-9999");
  r.Sex = 1;
  r.DateFormat = 2;
  r.DefaultProtocol = 'X';
  SetFieldText(r.Language, "ENGLISH");
  r.Reserved230[0] = 0x30, r.Reserved230[1] = 0x31;
  r.ScreenLength = 24;
  r.TimeUsedToday = 60;
  r.TimesCalled = 1234;
  r.NumDownloads = 11;
  r.KbDownloaded = 2222;
  r.NumUploads = 33;
  r.KbUploaded = 4444;
  r.MsgsPosted = 55;
  r.LastDate = {1, 2, 99};
  r.LastTime = {23, 59, 7};
  r.LastPwdChange = {3, 4, 98};
  r.LastNewFilesCheck = {5, 6, 97};
  r.AccessFlags = 0x80000001;
  r.LogLevel = 1;
  // No two of these 250 bytes are alike, so a shifted copy shows: index 0 holds 0x5A, index 1
  // holds 0x5B and index 90 holds 0.
  for (int i = 0; i < 250; ++i) r.Reserved266[i] = static_cast<uint8_t>(i ^ 0x5A);
  r.TotalTimeUsed = 99999;
  r.ExpDate = {7, 8, 96};
  r.ExpLevel = 10;
  r.ExpFlagsOn = 0x40000000;
  r.ExpFlagsOff = 0x00000002;
  r.FirstDate = {9, 10, 94};
  r.KbToday = 0xFFFFFFFF;  // unsigned, as the record and page 2 have it
  r.NetmailCredit = 70000;
  r.PendingCredit = 12;
  r.LastFileArea = 7;
  r.LastMsgArea = 8;
  r.TbTimeBalance = -5;
  r.TbKbBalance = 10;
  r.TbTimeWithdrawn = 3;
  r.TbKbWithdrawn = 4;
  r.TbTimeDeposited = 5;
  r.TbKbDeposited = 6;
  r.TbTimeLoaned = 7;
  r.TbKbLoaned = 8;
  r.TbLastUsed = {11, 12, 93};
  r.CheckMail = 0;
  r.CheckNewFiles = 2;
  r.HighMsgRead = 123456;
  r.QwkMaxMsgsPerArea = 50;
  r.QwkMaxMsgs = 500;
  r.QwkArchiver = 2;
  r.RipFont = 2;
  r.TbTimePayback = {12, 1, 92};
  r.TbKbPayback = {13, 2, 91};
  // The cast keeps the low byte: index 37 gives 259, stored as 3. The pattern repeats after 256
  // bytes, so index 256 holds 0 again.
  for (int i = 0; i < 394; ++i) r.Reserved3A9[i] = static_cast<uint8_t>(i * 7);
  return r;
}

}  // namespace testutil
