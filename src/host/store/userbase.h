// The user base: USERBASE.DAT in the system directory, records of 1331
// bytes one after the other, shared with every node of the BBS.
//
// Every store is a read-modify-write under an exclusive open file
// description lock on the bytes of the records it changes: the record is
// read as it stands at that moment, changed, and written before the lock is
// let go, so that a store never undoes what another node (or another run)
// wrote since the record was shown. Appends lock the record position at
// the file's real end.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "formats/user_record.h"

struct JournalWriter;

// The record numbers of the editor are signed 16-bit: a base holds at most this many.
constexpr int32_t UserBaseLimit = 32767;

// Every run holds a shared lock on this byte of the user base for as long as
// it has the base open: far beyond any record, so that the records' own
// locks never meet it. A run that replaces or rewrites the whole file (purge,
// check --repair) takes it alone, so that it never pulls the file from under
// a run that may still store.
constexpr off_t UserBaseRunByte = off_t(1) << 40;
// That lock on an open base; 0, or -1 with errno set (EAGAIN: held by another).
int UserBaseLockRun(int fd, short type, bool wait);
// Empty while path still names the open file fd; otherwise why nothing may
// be stored into fd: a record written there now would be lost.
std::string UserBaseReplaced(int fd, const std::string& path);

// SYSTEM/USERBASE.DAT, or the file of that name in another case.
std::string UserBasePath(const std::string& systemDir);

// Opens the user base and checks that it holds whole records. It is opened
// for reading and writing unless readOnly is asked, or the file may not be
// written (then readOnly is set), and holds the run's shared lock until it
// is closed; the files the store makes follow its mode and owner. The number
// of records, or -1 with one line in error.
off_t UserBaseOpen(const std::string& systemDir, bool& readOnly, std::string& error);
void UserBaseClose();
bool UserBaseReadOnly();
// Whole records in the file now (another node may have appended some).
off_t UserBaseCount();

// Record number as stored; false when the file does not hold it whole.
bool UserBaseRead(UserRecord& record, int32_t number);
// Records first .. first + count - 1 as stored, in one read; the number of
// whole records the file held of them.
int32_t UserBaseReadMany(UserRecord* records, int32_t first, int32_t count);

// A change of one record as it stands now, with RecordNo set to its place;
// true when it is to be stored.
using RecordChange = bool (*)(UserRecord& record, int32_t number, void* context);

// Records first .. first + count - 1 (those the file holds), under one
// exclusive lock on their bytes: each is read, changed, and those whose
// bytes the change altered are written. Their before-images go to the
// journal first (when one is given); if that fails nothing is written.
// Nothing is stored into a base that another file has replaced since it was
// opened (the same holds for UserBaseAppend).
// stored counts the records written. Empty on success, else why not.
std::string UserBaseUpdate(int32_t first, int32_t count, RecordChange change, void* context, JournalWriter* journal,
                           int32_t& stored);
// The record a failed UserBaseUpdate could not store: the first it was to
// write when none was written, else the one whose write failed.
int32_t UserBaseFailedRecord();

// Appends the record at the file's real end, decided under the lock of that
// position, so that two runs appending at once write two records. Its
// RecordNo is set to where it went. A write that stops part way (a full
// disk) is cut back, so that the file stays whole records. Refused when the
// base already holds UserBaseLimit records. The addition goes to the
// journal first (when one is given). With only, the record is written
// there alone: when the file ends elsewhere nothing is written and RecordNo
// is set to -1. Empty on success.
std::string UserBaseAppend(UserRecord& record, JournalWriter* journal, int32_t only = -1);

// Cuts the record off the end of the file when it is still the last one
// and holds expected (its RecordNo aside), under the lock of its bytes and
// all beyond; what is cut off goes to the journal first. removed says
// whether it was. Empty unless a store failed.
std::string UserBaseRemoveLast(int32_t number, const UserRecord& expected, JournalWriter* journal, bool& removed);
