// The BBS host: its variables and operations. The system reaches the caller's
// terminal, the user records and the message base only through these; this
// is the one host header the system's own code includes.
#pragma once
#include <cstdint>
#include <string>

#include "formats/user_record.h"
#include "host/store/files.h"  // the file helpers the system's data-file access shares
#include "host/term/keys.h"    // the key codes the host delivers
// The caller's bytes as keys, read alike by every wait.
#include "host/term/remotekeys.h"

// ---- Host variables, filled in before the entry is called ----
extern UserRecord CurrentUser;  // the logged-in caller's record
extern uint16_t StartRecord;    // record the editor opens with
extern uint16_t NumUsers;       // records in the user base
extern std::string SystemPath;  // BBS system directory, ending in '/'
extern std::string MsgTmpPath;  // directory of the message text file MSGTMP, ending in '/'
extern uint32_t RemoteLink;     // non-zero while a remote caller is connected

// Configuration record; the system uses MsgFilePath and NumNodes.
constexpr size_t HostConfigSize = 0x200;
constexpr size_t MsgFilePathOffset = 0xEF;
constexpr size_t MsgFilePathSize = 0x1BC - 0xEF;  // zero-terminated
constexpr size_t NumNodesOffset = 0x1BC;          // 16-bit
extern uint8_t HostConfig[HostConfigSize];
std::string HostMsgFilePath();  // ends in '/'
uint16_t HostNumNodes();

// ---- Operations ----
// printf-style output. Control bytes of the format itself are the host's:
// 0x0C clears the screen, 0x01-0x07, 0x11 and 0x13 select colours, TAB waits
// for Enter, ESC sequences pass to the terminal. Bytes that come from values
// (%s, %c) are shown, never obeyed: a control byte in a value prints as '?'.
void HostPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void HostGotoXY(int column, int row);  // from 1
void HostSetColor(uint8_t attribute);  // PC text attribute
char HostWaitKey();                    // next key's character; 0 for keys without one
void HostAwaitKey();
char HostWaitKeys(const char* allowed);  // a lower-case letter counts as its capital
bool HostAsk(int defaultYes);
void HostInput(char* buffer, int length, int mode);
uint16_t HostPollLocal();  // key or 0; cursor keys as scan code x 256
int HostPollRemote();      // byte or -1
uint8_t HostReadRemote();  // byte, or 0 while none has arrived
// How the caller's terminal sends Backspace and Delete.
RemoteKeys HostRemoteKeys();
bool HostReadUser(UserRecord& buffer, int32_t number);
void HostWriteUser(const UserRecord& buffer);
void HostUserChanged();
int HostFindText(const char* text, const char* pattern, int limit);
void HostPostMessage(const char* from, const char* to, const char* subject, int area, int flag);
void HostComposeMessage();
void HostMenuFunction(int function, const char* commandLine);
void HostInitLineCounter();
bool HostLineCounter();
void HostDelay(uint32_t milliseconds);

// Ends the run from any depth; control returns to the host's entry call.
[[noreturn]] void ExitToHost();

// The extension's entry, called once by the host (arguments ignored).
int TorvexEntry(uint16_t, uint16_t, uint16_t);
