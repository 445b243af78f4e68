// QuixUserData.dll: the user-data library of the agent.
//
// All text is UTF-16, zero-terminated. A const wchar_t* parameter is only
// read; a wchar_t* parameter is a buffer whose size is fixed by agreement
// (value buffers hold 512 characters, terminator included). The caller owns
// every record, buffer, count, container and image it passes; the library
// keeps no pointer to any of them after a call returns.
//
// The standard-library containers that cross this interface (std::wstring,
// std::string, PolicyMap, std::list<std::wstring>) are filled by the callee
// and destroyed by the caller: caller, library and store share one C++
// run-time (libstdc++-6.dll, libgcc_s_dw2-1.dll, libwinpthread-1.dll shipped
// beside the binaries).
//
// ABI. Standard containers and C++ classes cross this interface, so a caller
// must be built with the same compiler as the library: MinGW-w64 GCC for
// i686 (32-bit), posix thread model, DWARF-2 exception unwinding, libstdc++
// with its C++11 string ABI (_GLIBCXX_USE_CXX11_ABI=1), and must load the
// very run-time DLLs shipped in the package's bin/ folder. A caller built
// with MSVC (or another C++ run-time) cannot use this interface. The
// package's lib/cmake/QuixUserData/toolchain-i686-mingw.cmake selects the
// compiler; find_package(QuixUserData 1.0 CONFIG REQUIRED) gives the target
// QuixUserData::QuixUserData.
//
// Loading. The DLL needs the agent's Lodestore.dll (store library) and
// Corekit.dll (base library) beside it; loading runs no logic of its own.
//
// Threads and waits. The library starts no thread and keeps nothing between
// calls but one handle (below): every entry point may be called from any
// thread of any process at any time. Its one lock is the policy area's,
// shared by all agent processes: the calls marked "waits <= 1000 ms" take
// it (each wait at most 1000 ms, held for one area operation) and fail as
// described when it is not obtained in time; no other call takes it. No
// entry point throws.
//
// The area lock is the area's named event and, beside it, a named mutex of
// this library ("Global\QuixUserData-PolicyAreaLock-Mutex", with the area's
// access list), taken together by one wait that the system grants
// atomically, and a holder record in the area. A process of this library
// that dies holding the lock, at any moment, leaves the mutex abandoned or
// its record, and the next caller takes the lock over: after a death a call
// waits at most two time-outs (2000 ms), whether it is the first waiter or
// one that lost the takeover to another; a death that left no record (one
// between taking the lock and recording itself) is taken over only after two
// time-outs, and the waiters behind the one that takes it over then wait up
// to three (3000 ms); a second death during a wait can add one more. The one case that can still give two holders: a
// process of ours killed between signalling the event and releasing the
// mutex while a process that takes the event alone (no mutex, no record)
// takes it in that moment and keeps it past the next waiter's two
// time-outs. A process that takes the event alone and frees it by hand must
// first clear the holder record (the 16 bytes at offset 0x710 of the area),
// or a stale record of a dead holder lets one of ours take over from its
// next hold. Where the mutex is missing and cannot be created (an owner that
// predates it, a process without the right to create global objects), the
// lock is the event and the record alone: a death before the record is
// written then leaves the lock taken until `quixud unlock`.
//
// The one handle that outlives a call: the mutex's, opened on first use and
// closed when the library is unloaded. The event, the mapping and the views
// live for one call.
//
// The diagnostic log's writers exclude each other through a named mutex of
// this library ("Global\{EA0BCF1D-4C91-447F-ACCA-3B6F9AD62B6A}", the area's
// access list), held for one line and waited for at most 250 ms; past that
// the line is dropped. The area's owning process creates it with the area
// and keeps it open as long as it holds the area, so no other account can
// create it first and hold it; one that exists when the owner starts is
// given the area's access list when its owner is one of the area's
// accounts, and otherwise left as it is (the area is created all the same;
// `quixud doctor` names its owner).
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <string>

#include "QuixUserDataResults.h"
#include "QuixUserDataVersion.h"  // QUIXUSERDATA_VERSION_*: generated from the build's version

#if defined(QUIXUSERDATA_BUILD)
#define QUD_API __declspec(dllexport)
#else
#define QUD_API __declspec(dllimport)
#endif

#define QUD_STDCALL __stdcall
#define QUD_CDECL __cdecl

static_assert(sizeof(wchar_t) == 2, "the interface's text is UTF-16");

// ---------------------------------------------------------------------------
// Policy types and statuses, carried as 32-bit values.
enum _ACN_POLICY_TYPE : int {
  ACN_POLICY_TYPE_USER_INFO = 165,    // the user map (keys: _LS_USER_INFO field names)
  ACN_POLICY_TYPE_POLICY_ITEM = 318,  // the policy item map (item name -> policy type)
};
enum _ACN_POLICY_STATUS : int {
  ACN_POLICY_STATUS_NORMAL = 0,  // the only status the policy area serves
};
static_assert(sizeof(_ACN_POLICY_TYPE) == 4 && sizeof(_ACN_POLICY_STATUS) == 4,
              "policy type and status are 32-bit values");

// An ordered map from key to value, ordered by UTF-16 code units
// (case-sensitive): the unit exchanged with the policy area.
typedef std::map<std::wstring, std::wstring> PolicyMap;

// ---------------------------------------------------------------------------
// The logged-on user's information record, shared with callers and the store.
// Text fields are zero-terminated; their width counts UTF-16 units including
// the terminator. Number fields are 32-bit signed. Each field is named after
// its key in the user map.
//
// LogonTime is 64 units wide (a date and time text of up to 63 characters),
// which makes the record 1116 bytes.
constexpr size_t LS_USER_GUID_LEN = 64;
constexpr size_t LS_USER_NAME_LEN = 50;
constexpr size_t LS_USER_PWD_LEN = 50;
constexpr size_t LS_SCAN_POS_LEN = 260;
constexpr size_t LS_QUIX_PIN_LEN = 50;
constexpr size_t LS_LOGON_TIME_LEN = 64;

struct _LS_USER_INFO {
  wchar_t UserGUID[LS_USER_GUID_LEN];
  wchar_t UserName[LS_USER_NAME_LEN];
  wchar_t UserPwd[LS_USER_PWD_LEN];  // the user's password
  int AuthenMode;
  int UserLogonStatus;
  wchar_t ScanPos[LS_SCAN_POS_LEN];
  int ScanFinished;
  int OfflineSys;
  int OfflineTime;
  int OfflineSpent;
  int TrayMenuLog;
  int Smartcard;
  wchar_t QuixPin[LS_QUIX_PIN_LEN];  // the PIN of the user's authentication token
  int RoleSecurity;
  int SecurityTime;
  wchar_t LogonTime[LS_LOGON_TIME_LEN];
};
static_assert(offsetof(_LS_USER_INFO, UserGUID) == 0, "");
static_assert(offsetof(_LS_USER_INFO, UserName) == 128, "");
static_assert(offsetof(_LS_USER_INFO, UserPwd) == 228, "");
static_assert(offsetof(_LS_USER_INFO, AuthenMode) == 328, "");
static_assert(offsetof(_LS_USER_INFO, UserLogonStatus) == 332, "");
static_assert(offsetof(_LS_USER_INFO, ScanPos) == 336, "");
static_assert(offsetof(_LS_USER_INFO, ScanFinished) == 856, "");
static_assert(offsetof(_LS_USER_INFO, OfflineSys) == 860, "");
static_assert(offsetof(_LS_USER_INFO, OfflineTime) == 864, "");
static_assert(offsetof(_LS_USER_INFO, OfflineSpent) == 868, "");
static_assert(offsetof(_LS_USER_INFO, TrayMenuLog) == 872, "");
static_assert(offsetof(_LS_USER_INFO, Smartcard) == 876, "");
static_assert(offsetof(_LS_USER_INFO, QuixPin) == 880, "");
static_assert(offsetof(_LS_USER_INFO, RoleSecurity) == 980, "");
static_assert(offsetof(_LS_USER_INFO, SecurityTime) == 984, "");
static_assert(offsetof(_LS_USER_INFO, LogonTime) == 988, "");
static_assert(sizeof(_LS_USER_INFO) == 1116, "");

// Records of the store library. This library hands them on without reading
// them; their layouts are the store's.
struct _LS_USERS_INFO;
struct _LS_DEPARTMENTS_INFO;
struct _LS_FILE_OPERATE_RECORD;
struct _LS_DSG_FILE_OPERATE_RECORD;
struct _AC_DSG_BASIC_INFO;
struct _AC_DSG_USER_PERMISSION;

// ---------------------------------------------------------------------------
// Protected record lists.

// One record: three texts of at most 255 code units, each zero-terminated
// within its 256 units. Arrays of records are contiguous (1536 bytes each).
constexpr size_t UD_TEXT_LEN = 256;
struct _UD_RECORD {
  wchar_t szName[UD_TEXT_LEN];       // first matching text
  wchar_t szValue[UD_TEXT_LEN];      // value text
  wchar_t szQualifier[UD_TEXT_LEN];  // second matching text
};
static_assert(sizeof(_UD_RECORD) == 1536, "");
static_assert(offsetof(_UD_RECORD, szValue) == 512, "");
static_assert(offsetof(_UD_RECORD, szQualifier) == 1024, "");

// Length of a key identifier, and of the cipher key block.
constexpr unsigned long UD_KEY_ID_LEN = 16;
constexpr unsigned long UD_KEY_BLOCK_LEN = 24;

// The caller's key derivation. Called with the 16-byte key identifier, its
// length (16), the 24-byte key block and a length that the library set to 0.
// What the block holds on return is the cipher key of the record file; the
// callback must not write past its 24 bytes. Neither the return value nor the
// stored length is read.
// Before the call every byte of the block holds one fixed fill. A callback
// that leaves all 24 bytes at the fill (one that fails, or one that leaves
// the block alone on purpose) has produced no key of its own: against a
// list that fails the key check under the fill, a change (AddRecords and
// AddRecord included) gives 0xC2010008 and leaves the file as it is, rather
// than starting the list afresh. With no list, or a list written under the
// fill, such a callback works as any other. A block that differs from the
// fill in any byte is a key, and a list of another key is started afresh as
// below.
typedef int(QUD_STDCALL* UD_KEY_CALLBACK)(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                          unsigned char* lpKeyBlock, unsigned long* lpnKeyBlockLen);

// A protected record list per 16-byte key identifier. Every operation tests
// its arguments first (0xC2010001 when a tested pointer is null or the
// identifier length is not 16) and returns 0 or a result code.
//
// The record file's path comes from the agent's base library
// (CkGetRecordFilePath, Corekit.dll): one file per identifier in the
// agent's record folder. The library never creates that folder: when it is
// missing every operation that reads or writes a list gives 0xC2010004,
// AddRecord included, and DelRecordFile 0xC2010000 (no file). (The
// development stand-in of Corekit.dll names the folder QUIX_RECORD_DIR, or
// "Records" in its install folder.)
//
// The library serialises the operations on one key identifier, across
// threads, processes and sessions, with a byte-range lock in the file
// "records.lock" beside the record files (created on first use, never
// deleted); a wait for it of more than 5 s gives 0xC2010004. Operations on
// different identifiers do not wait for each other. A record file that
// exists but is busy (held open without sharing for over about a second),
// may not be opened, or whose reading fails, gives 0xC2010004 and is left
// as it is. A rewrite replaces the file in one rename, so a killed process
// leaves the old list or the new one.
//
// The record folder's access list is what guards the lists: any account that
// can create files in the folder, or read "records.lock", can make the
// operations on its lists fail (by holding a lock on the whole lock file, or
// by planting something other than a plain file of one link at the lock
// file's name, at a list's name or at its "<list>.new" name: a directory, a
// reparse point, a symbolic link, a hard link). Such names are never
// followed, changed or deleted: the operation gives 0xC2010004 (a deletion
// of the list removes it all the same when only the "<list>.new" name is
// planted) and the diagnostic log gets one line naming them.
// A rewritten list keeps the access list (DACL) and the hidden, system and
// not-indexed attributes of the list it replaces, and only when that file was
// a list of the same identifier and callback (one whose key check passed): a
// file of any other kind at the list's name gives the new list the folder's
// inherited access list and normal attributes, and a null access list is
// never carried. The access list is set only where the new file would not
// have it already; owner and integrity label are the writer's.
// A read-only list is frozen: AddRecords, AddRecord, UpdateRecordValue and
// DelRecord give 0xC2010004 and leave it as it is (DelRecord of its last
// record included); DelRecordFile still deletes it.
// A reader (GetRecords, GetRecordValue) that may neither open nor create
// "records.lock" reads without it: a list is replaced in one rename, so it
// reads the old list or the new one whole.
//
// Every text that an operation reads from a caller's record must be
// terminated within its 256 units (the szValue of GetRecordValue is only
// written); one that is not is refused with 0xC2010001 before anything is
// read or written.
//
// No IUData operation touches the policy area or its lock. Results that any
// operation may give: 0xC2010001 (a tested argument is null or invalid),
// 0xC2010002 (out of memory), and a failure status of the base library's
// cipher handed on unchanged; the operations that read a file also
// 0xC2010004 (file missing or in use: it cannot be opened), 0xC2010007
// (file too short), 0xC2010008 (not a file of this key identifier and
// callback) and 0xC2010000 (its data cannot be read). Instances carry no
// state: one instance may serve any number of threads, and callers need not
// serialise anything (the lock above does, waiting up to 5 s).
//
// 0xC2010004 has several causes; only the first two are worth a retry:
//   - the list is busy: its file held open without sharing by another
//     process for more than about a second (retry after a moment);
//   - the wait for "records.lock" took more than 5 s: another operation on
//     the same identifier, or an account holding the whole lock file (a
//     retry helps only in the first case);
//   - there is no list (GetRecords and the others that read a list; AddRecord
//     starts one), or the record folder is missing (AddRecord included:
//     create the folder);
//   - the file or the folder may not be opened by this account, or a name
//     was planted at the lock file, a list or its "<list>.new" (a line of
//     the diagnostic log names it; remove it).
// A retry cannot tell these apart: ask GetRecords for the count first (a
// missing list stays 0xC2010004, a busy one passes once it is free), or look
// at the folder.
class IUData {
 public:
  // Reads the whole list of lpKeyId. lpnCount is required; lpRecords, when
  // given, is an array of *lpnCount records (1536 bytes each).
  // With lpRecords null: *lpnCount receives the number of records. Otherwise
  // *lpnCount is the capacity of lpRecords; the first min(capacity, stored)
  // records are written and *lpnCount is left as it was.
  // The call with an array does not say how many it wrote (the format's
  // other readers rely on *lpnCount staying the capacity). To read the
  // whole list, count, then read:
  //   unsigned long n = 0;
  //   if (data->GetRecords(id, 16, nullptr, &n, cb) == 0) {
  //     std::vector<_UD_RECORD> records(n);           // zero-filled
  //     unsigned long capacity = n;
  //     r = data->GetRecords(id, 16, records.data(), &capacity, cb);
  //   }
  // The two calls are two operations: a writer of the same identifier (in
  // any thread or process) may add or remove records between them. A list
  // that grew is read up to its first n records; one that shrank leaves the
  // array's tail as the caller filled it (zero here), which cannot be told
  // from stored empty records. Where that matters, serialise with the
  // writers of the identifier, or count again after the read and repeat
  // while the counts differ.
  virtual unsigned long GetRecords(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                   _UD_RECORD* lpRecords, unsigned long* lpnCount,
                                   UD_KEY_CALLBACK lpfnCallback) = 0;
  // 0, or 0xC2010000 when no record matches, besides the common results.
  // Finds the first record whose szName and szQualifier match the caller's
  // and copies its szValue into the caller's szValue. Matching ignores the
  // case of the ASCII letters A-Z only, as the C library's _wcsicmp folds
  // them in its default locale: U+00C9 and U+00E9 (E acute) differ.
  virtual unsigned long GetRecordValue(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                       _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) = 0;
  // 0; 0xC2010003 when the list would exceed the file's 40960-byte data
  // area (a record takes 10 bytes and 2 per character of its three texts:
  // 26 records of full-length texts fit, hundreds of short ones);
  // 0xC2010004 when the file cannot be created or is in use; 0xC2010006
  // when the write fails.
  // Appends nCount records (0 allowed) after the stored ones. A file that is
  // missing or that this identifier and callback cannot read (0xC2010005,
  // 0xC2010007, 0xC2010008) is started afresh; a busy one, one whose reading
  // fails, and one that a callback without a key of its own cannot read
  // (UD_KEY_CALLBACK) are not.
  virtual unsigned long AddRecords(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                   _UD_RECORD* lpRecords, unsigned long nCount,
                                   UD_KEY_CALLBACK lpfnCallback) = 0;
  // AddRecords with one record.
  virtual unsigned long AddRecord(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                  _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) = 0;
  // 0, 0xC2010005 when no stored record matches, or a write failure as for
  // AddRecords.
  // Gives the first matching stored record the caller's szValue.
  virtual unsigned long UpdateRecordValue(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                          _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) = 0;
  // Needs no callback: the file is removed unread.
  // Deletes the list's file: 0xC2010000 when there is none, 0xC2010004 when
  // it is busy or may not be deleted (the list then stays as it was).
  virtual unsigned long DelRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen) = 0;
  // 0, 0xC2010005 when no stored record matches, or a write failure as for
  // AddRecords.
  // Removes the first matching record; removing the last one removes the file.
  virtual unsigned long DelRecord(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                  _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) = 0;
  // Touches no file: nImageLen bytes at lpImage (a record file is 41344
  // bytes; 0xC2010001 for a shorter image).
  // As GetRecords, from a record file's image in the caller's memory. The key
  // block is derived from the identifier in the image's own header; lpKeyId
  // and nKeyIdLen are tested and take no further part.
  virtual unsigned long GetRecordsFromBuffer(const unsigned char* lpImage, unsigned long nImageLen,
                                             const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                             _UD_RECORD* lpRecords, unsigned long* lpnCount,
                                             UD_KEY_CALLBACK lpfnCallback) = 0;
};

// The Ud functions use the C calling convention, take no lock and may be
// called from any thread.
extern "C" {
// Creates an instance: 0, 0xC2010001 (ppData null) or 0xC2010002 (no memory).
QUD_API int QUD_CDECL UdCreateUDataInstance(IUData** ppData);
// Releases an instance that UdCreateUDataInstance returned (null is allowed).
// Always 0.
QUD_API int QUD_CDECL UdDeleteUDataInstance(IUData* pData);
// 1 when the agent's self-protection is switched on, else 0.
QUD_API int QUD_CDECL UdIsSelfProtection();
// 1 when the agent's protection of running processes is switched on, else 0.
QUD_API int QUD_CDECL UdIsRunProcProtect();
}

// ---------------------------------------------------------------------------
// The exported interface. No data members; every operation is static and
// complete when it returns (no view, lock or memory kept, and no handle but
// the lock's mutex, see above).
class QUD_API CUserData {
 public:
  // Waits <= 1000 ms. Boolean: 0 when the store refuses the record (nothing
  // is published), and 0 when the publish fails (no policy area, lock not
  // obtained in time, a text too long for the map): the store then keeps the
  // record while the agent's processes still see the old user map.
  // Saves the record to the store, then publishes it as the user map (all
  // fields but LogonTime). 1 when saved and published, else 0.
  static int QUD_STDCALL UpdateUserInfo(_LS_USER_INFO* record);
  // Waits <= 1000 ms. lpstrUserGUID: the user's GUID text; record: the
  // caller's record, filled field by field (fields the map lacks keep the
  // caller's values). 1 when the user map belongs to lpstrUserGUID: the
  // record is filled from it. When the map is empty, cannot be read (no
  // area, lock not obtained in time) or belongs to another user, the store
  // fills the record and its result is returned, 0 included. (The one read
  // result that gives 0 without asking the store, 1, is never given by the
  // area.)
  // After a 0 the last error (GetLastError) is UD_LAST_ERROR_LOCK_TIMEOUT
  // when the map's lock was busy and the store had no record (a retry may
  // find it in the map), UD_LAST_ERROR_NO_VALUE when neither has it, and
  // UD_LAST_ERROR_INVALID_ARG for a null record.
  static int QUD_STDCALL GetUserInfo(const wchar_t* lpstrUserGUID, _LS_USER_INFO* record);

  // Without a GUID the values are the agent's configuration files: no wait,
  // no area. With a GUID, a read in work modes 0 and 1 of the verified
  // identity area comes from the user map (waits <= 1000 ms) and never from
  // the store; in any other mode from the store. A write with a GUID goes to
  // the store, then (waits <= 1000 ms) changes the user map when that map is
  // the same user's and already holds the key; 0 from that step means the
  // store has the value and the map was left as it was. The map's read,
  // change and publish are one area operation (one hold of the lock), so
  // concurrent writers of one user's map do not undo each other. The
  // refusals of SetValue are listed below, beside it. The number forms read
  // with _wtoi's rules and write the signed decimal text ("%d": 4294967295 is
  // stored as -1).
  // Named values. Without a user GUID (null) the value is the agent's
  // configuration; with one, a value of that user's record. lpstrValue of the
  // text read must hold 512 characters. 1 for success, 0 for failure.
  // After a 0 from GetValue the last error (GetLastError) is
  // UD_LAST_ERROR_LOCK_TIMEOUT when the user map could not be read because
  // its lock was not obtained within 1000 ms (worth a retry), and
  // UD_LAST_ERROR_NO_VALUE when the value is not there: no such key or
  // configuration value, the map another user's or not published, no policy
  // area, or the store without it. UD_LAST_ERROR_INVALID_ARG for a null
  // pointer.
  // A configuration value longer than 511 characters is cut to its first
  // 511 (the read's capacity is the 512-character buffer) and the read
  // returns 1: a caller cannot tell a cut value from a whole one of 511.
  // The user map's values hold at most 511 characters; the store is given
  // no size and must not write more.
  static int QUD_STDCALL GetValue(const wchar_t* lpstrKeyName, wchar_t* lpstrValue,
                                  const wchar_t* lpstrUserGUID);
  static int QUD_STDCALL GetValue(const wchar_t* lpstrKeyName, unsigned long* value,
                                  const wchar_t* lpstrUserGUID);
  //
  // SetValue refuses with 0, writing nothing anywhere, the keys
  // "SelfProtection" and "RunProcProtect", whatever lpstrUserGUID is: the
  // protection switches are kept in the configuration but are never changed
  // through this interface. Refused is every spelling that a configuration
  // file would store as one of them: in any letter case, with blanks, tabs,
  // \v, \f, CR, LF or 0x1A around it (the profile functions drop them
  // around key names), followed by '=' and more, or with characters that the
  // ANSI code page turns into its letters (under 1252 U+FF33 is stored as
  // 'S', U+2017 as '=').
  // A configuration write (no user GUID) is refused with 0 before any file
  // is touched when the key or the value holds a control character (below
  // U+0020, or U+007F: line breaks, tabs, \v, \f, 0x1A), or when the key
  // holds '=' or begins, after blanks, with '[' or ';': such a write could
  // plant other keys or sections in the file. The same rules apply to the
  // text as a configuration file in the ANSI code page would hold it: a
  // file without a byte-order mark is written by the system's profile
  // functions with a best-fit conversion, which turns some characters into
  // others (under code page 1252 U+2017 becomes '=', U+301A '[' and U+037E
  // ';'; under 874 U+25D9 becomes a line feed), so such characters are
  // refused as well. Other text outside ASCII is written as before.
  // Brackets elsewhere in a key ("List[0]") are fine. Values kept in
  // hexadecimal form (ServerAddress, installServerIP while MaConfig.dll
  // exists) may hold any character; their key follows the key rules.
  // When the base library gives no directory, or a relative one, for the
  // file a key lives in, the configuration read and write fail with 0 as
  // for a missing file (nothing is read or written anywhere else) and one
  // log line names the directory; the protection switches then answer 0.
  // After a 0 from SetValue the last error (GetLastError) says what
  // happened:
  //   UD_LAST_ERROR_REFUSED     refused before anything was written: a
  //                             protection switch, or a configuration key or
  //                             value that the rules above refuse;
  //   UD_LAST_ERROR_NOT_STORED  not stored: the store refused or failed, or
  //                             the configuration file could not be written
  //                             (a missing folder, no access, no directory
  //                             from the base library);
  //   UD_LAST_ERROR_NO_VALUE    stored in the store, the user map unchanged:
  //                             it is another user's, lacks the key, is not
  //                             published, or there is no policy area;
  //   UD_LAST_ERROR_LOCK_TIMEOUT stored in the store, the user map unchanged
  //                             because its lock was not obtained within
  //                             1000 ms (a retry may change it);
  //   UD_LAST_ERROR_INVALID_ARG a null key or value.
  // Nothing is undone after a 0: a value that was stored stays stored.
  static int QUD_STDCALL SetValue(const wchar_t* lpstrKeyName, const wchar_t* lpstrValue,
                                  const wchar_t* lpstrUserGUID);
  static int QUD_STDCALL SetValue(const wchar_t* lpstrKeyName, unsigned long value,
                                  const wchar_t* lpstrUserGUID);

  // Waits <= 1000 ms. lpstrUserGUID: the user, used only when the store
  // answers; nType: the policy type whose item names are wanted; list: the
  // caller's list, appended to (never cleared). The store's result when the
  // area's item map (type 318) cannot be read or is empty.
  // Appends to list the items of the policy item map whose type is nType
  // (1), or the store's answer when the area has none.
  static int QUD_STDCALL GetPolicyItemList(const wchar_t* lpstrUserGUID, int nType,
                                           std::list<std::wstring>& list);

  // The 27 members below are the store's operations of the same name: no
  // wait, no area, no log line, no argument tested (a null reaches the store).
  // The library reads none of their records, buffers or containers; their
  // sizes and formats are the store's agreement with its callers, and the
  // store serialises its own database. Each argument is described below by
  // what the store's operation of that name takes in that position; what
  // exactly it accepts and how large its buffers must be is the store's rule.
  // Pass-through to the store: the arguments reach the store unchanged and
  // its result comes back unchanged, except as noted.
  // (user name or id text, buffer that receives the user's GUID text).
  static int QUD_STDCALL GetUserGUID(const wchar_t* a1, wchar_t* a2);
  // (user GUID text, buffer that receives the user's id text).
  static int QUD_STDCALL GetUserId(const wchar_t* a1, wchar_t* a2);
  // (user GUID text, buffer that receives the user name, its capacity in
  // characters on entry / the name's length on return, as the store uses it).
  static int QUD_STDCALL GetUserNameW(const wchar_t* a1, wchar_t* a2, unsigned long* a3);
  // (user GUID text, buffer that receives the department, its capacity /
  // length as for GetUserNameW).
  static int QUD_STDCALL GetUserDepartment(const wchar_t* a1, wchar_t* a2, unsigned long* a3);
  // (address of the caller's pointer that receives the store's array of
  // users, count of users). *count must be valid: it is always written.
  // The store's count goes to *count (-1 on failure); result 0 for -1, else 1.
  static int QUD_STDCALL GetUsers(_LS_USERS_INFO** a1, int* count);
  // (address of the caller's pointer that receives the store's array of
  // departments, count). Results as GetUsers; *count is always written.
  static int QUD_STDCALL GetDeparments(_LS_DEPARTMENTS_INFO** a1, int* count);
  // (the organisation structure as the store's text).
  static int QUD_STDCALL UpdateOrgStructure(const wchar_t* a1);
  // (one file-operation log record to store).
  static int QUD_STDCALL RecordFileOpLog(_LS_FILE_OPERATE_RECORD* a1);
  // (caller's string that receives the stored file-operation log, count of
  // entries or position as the store uses it).
  static int QUD_STDCALL GetFileOpLog(std::wstring& a1, int* a2);
  // (which file-operation log entries to delete, as the store numbers them).
  static int QUD_STDCALL DelFileOpLog(int a1);
  // (one document-operation log record to store).
  static int QUD_STDCALL RecordDsgOpLog(_LS_DSG_FILE_OPERATE_RECORD* a1);
  // (caller's string that receives the document-operation log, count or
  // position as for GetFileOpLog).
  static int QUD_STDCALL GetDsgOpLog(std::wstring& a1, int* a2);
  // (which document-operation log entries to delete).
  static int QUD_STDCALL DelDsgOpLog(int a1);
  // (document identifier, user identifier, read count to store).
  static int QUD_STDCALL UpdateDsgReadTimes(const wchar_t* a1, const wchar_t* a2, int a3);
  // (document identifier, user identifier, times). *times must be valid.
  // The store's answer goes to *times; the result is always 1.
  static int QUD_STDCALL GetDsgReadTimes(const wchar_t* a1, const wchar_t* a2, int* times);
  // (document identifier, user identifier): forgets that read count.
  static int QUD_STDCALL DelDsgReadTimes(const wchar_t* a1, const wchar_t* a2);
  // (document identifier, user identifier, the document's basic information,
  // the user's permission on it): stores the permission.
  static int QUD_STDCALL SetUserPermission(const wchar_t* a1, const wchar_t* a2,
                                           _AC_DSG_BASIC_INFO* a3, _AC_DSG_USER_PERMISSION* a4);
  // (document identifier, user identifier, basic information and permission
  // records that the store fills).
  static int QUD_STDCALL GetUserPermission(const wchar_t* a1, const wchar_t* a2,
                                           _AC_DSG_BASIC_INFO* a3, _AC_DSG_USER_PERMISSION* a4);
  // (policy type, policy status, caller's map that the store fills, user GUID
  // or other selector text). The database's copy, not the policy area's.
  static int QUD_STDCALL GetPolicy(_ACN_POLICY_TYPE a1, _ACN_POLICY_STATUS a2, PolicyMap* a3,
                                   const wchar_t* a4);
  // (policy type, selector text such as a user GUID, the policy's text).
  static int QUD_STDCALL UpdatePolicy(_ACN_POLICY_TYPE a1, const wchar_t* a2, const wchar_t* a3);
  // (field name or path in the security XML, new text of that field).
  static int QUD_STDCALL UpdateXmlSecurityField(wchar_t* a1, const wchar_t* a2);
  // (policy name, policy type or kind, the policy's XML text).
  static int QUD_STDCALL UpdateXmlPolicy(wchar_t* a1, int a2, const wchar_t* a3);
  // (policy name, policy type or kind, caller's string that receives the XML).
  static int QUD_STDCALL GetXmlPolicy(wchar_t* a1, int a2, std::wstring& a3);
  // (configuration name, kind, new configuration text).
  static int QUD_STDCALL UpdateGlobalConf(wchar_t* a1, int a2, wchar_t* a3);
  // (configuration name, kind, caller's string that receives its text).
  static int QUD_STDCALL GetGlobalConf(wchar_t* a1, int a2, std::wstring& a3);
  // (the agent's uninstall code text).
  static int QUD_STDCALL SetUnstallCode(const wchar_t* a1);
  // (caller's narrow string that receives the uninstall code).
  static int QUD_STDCALL GetUnstallCode(std::string& a1);

  // Member-function convention; any thread.
  // Copies nothing; returns the left operand.
  CUserData& operator=(const CUserData&);
};
