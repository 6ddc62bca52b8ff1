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
// Text search without regard to case, as HostFindText searches.
#include "host/term/textfind.h"

// ---- Host variables, filled in before the entry is called ----
extern UserRecord CurrentUser;  // the logged-in caller's record
extern uint16_t StartRecord;    // record the editor opens with
extern uint16_t NumUsers;       // records in the user base
extern std::string SystemPath;  // BBS system directory, ending in '/'
extern std::string MsgTmpPath;  // directory of the message text file MSGTMP, ending in '/'
extern uint32_t RemoteLink;     // non-zero while a remote caller is connected
// A co-sysop's run (--caller-cap): no user whose level is above CallerLevel
// is changed, and no level is raised above it nor an access flag switched
// on that CallerFlags lacks. Taken once at the start of the run.
extern bool CallerCapped;
extern uint16_t CallerLevel;  // the caller's record's Level, or the drop file's line 8 when lower
extern uint32_t CallerFlags;  // the caller's record's AccessFlags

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
// The key that the caller's byte b begins, the rest of a sequence read with
// HostReadRemote however the caller's packets split it; -1 when the bytes
// give none. ESC with nothing after it within the wait ends there: the
// Escape key (27) with escapeKey, no key without, and the byte that comes
// later is a key of its own.
int HostRemoteKey(uint8_t b, bool escapeKey);
bool HostReadUser(UserRecord& buffer, int32_t number);
// Records first .. first + count - 1 (those below NumUsers) into out, in
// one read of the user base, each numbered by its place like HostReadUser;
// the number read. A scan of the whole base reads HostReadChunk at a time.
int32_t HostReadUsers(int32_t first, int32_t count, UserRecord* out);
constexpr int32_t HostReadChunk = 64;
// Stores the whole record at its RecordNo (RecordNo = NumUsers appends, at
// the file's real end): a read-modify-write like HostUpdateUser.
void HostWriteUser(const UserRecord& buffer);
void HostUserChanged();
// HostWriteUser and HostFindText stay the host's plain operations, which
// the tests hold to their rules; the system itself stores with
// HostUpdateUser(s) and HostAppendUser, and searches with the folded scans.
int HostFindText(const char* text, const char* pattern, int limit);
void HostPostMessage(const char* from, const char* to, const char* subject, int area, int flag);
void HostComposeMessage();
void HostMenuFunction(int function, const char* commandLine);
void HostInitLineCounter();
bool HostLineCounter();
void HostDelay(uint32_t milliseconds);

// ---- Stores: every one a read-modify-write under the record's lock ----
// A change of one stored record. It gets the record as it stands in the
// user base at this moment (under the record's exclusive lock, RecordNo set
// to its place), changes it in place and returns true to have it stored.
using HostRecordChange = bool (*)(UserRecord& record, void* context);
// Reads record number under its exclusive lock, applies the change and
// writes the result before the lock is let go, so that no other writer's
// change made since the record was shown is undone. The record's
// before-image goes into the journal first. False, after a notice that
// waits for Enter, when nothing could be stored (a base open for reading
// only, a failed write).
bool HostUpdateUser(int32_t number, HostRecordChange change, void* context);
// The same for count records from first, under one lock on all of them;
// the number of records stored, or -1 after a notice when none could be.
int32_t HostUpdateUsers(int32_t first, int32_t count, HostRecordChange change, void* context);
// Appends the record at the user base's real end, decided under the lock of
// that position (two runs creating at once make two records), and sets its
// RecordNo and NumUsers. False, after a notice that waits for Enter, when
// the base is full (32767 users), open for reading only, or the write failed.
bool HostAppendUser(UserRecord& record);
// NumUsers follows the records the user base holds now (other nodes append).
void HostCountUsers();
// True when the user base may only be read (--read-only, or a file this run
// may not write): every store is refused.
bool HostUserBaseReadOnly();
// Every store between these two is one entry of the journal, named by the
// command ("save", "validate", "global change"); a store made outside them
// is an entry of its own. Entries are made only when a record changes.
void HostBeginEntry(const char* command);
void HostEndEntry();
// What every entry of this run says of who made it and why, beside the Unix
// user it names itself: the caller of an editor run (his record from 0; -1
// on the command line), and the command line's reason and arguments.
void HostEntryNote(int32_t caller, const std::string& reason, const std::string& arguments);

// Ends the run from any depth; control returns to the host's entry call.
[[noreturn]] void ExitToHost();
// Ends the run the same way after a fatal error, with its message shown:
// the run's exit status then tells the BBS that the door failed.
[[noreturn]] void HostFatalExit();

// The extension's entry, called once by the host (arguments ignored).
int TorvexEntry(uint16_t, uint16_t, uint16_t);
