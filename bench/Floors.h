// The floors: the least that each operation's behaviour requires of the
// system, written as bare Win32 calls (and the agent's own components where
// the library calls them), with nothing of the library's code. Each answers
// whether every call succeeded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qudbench {

// The area sequence of one map operation: OpenEventW (all access),
// WaitForSingleObject (at most 1000 ms), OpenFileMappingW (read and write),
// MapViewOfFile of the whole 40 MiB, a read of the 12-byte header,
// UnmapViewOfFile, CloseHandle (mapping), SetEvent, CloseHandle (event).
bool AreaSequence();
// The same, reading between the header and the unmapping what a reader of a
// map must read: the key and value texts (up to their zero units) of the
// first `records` records at regionOffset, every byte of them loaded. The
// records' pages are part of what every read of the map touches.
bool AreaSequenceReading(size_t regionOffset, size_t records);
// The same for a process that cannot map the whole area: in place of the
// whole view, MapViewOfFile of the first allocation-granularity block (the
// header is read there) and of the region of regionSize bytes at
// regionOffset (rounded out to the granularity), whose records are read as
// above; both unmapped before the mapping is closed.
bool FallbackAreaSequence(size_t regionOffset, size_t regionSize, size_t records);

// The verified identity area's read: OpenFileMappingW (read), MapViewOfFile
// of 1 KiB, a read of its fields, UnmapViewOfFile, CloseHandle.
bool IdentityRead();

// The durable rewrite of one record file that the library's crash-safe
// replace and per-list serialisation need:
//   serialisation   CreateFileW of the folder's lock file (read access,
//                   OPEN_ALWAYS), LockFileEx (exclusive, fail at once, the
//                   list's byte)
//   one read        CreateFileW of the record file (no sharing), ReadFile of
//                   its 41,344 bytes, GetFileInformationByHandleEx
//                   (FileBasicInfo: the attributes), GetSecurityInfo (access
//                   list), CloseHandle
//   the cipher      CkDecryptData, then CkEncryptData, of each enciphered
//                   part: the 16-byte key check, the 16-byte first directory
//                   entry, the 40,960-byte data area (the base library, as
//                   the library calls it)
//   the new file    CreateFileW beside it (CREATE_NEW), WriteFile of 41,344
//                   bytes, FlushFileBuffers, CloseHandle; no access-list
//                   copy: the new file keeps the list it is created with
//   put in place    MoveFileExW (REPLACE_EXISTING | WRITE_THROUGH)
//   release         UnlockFileEx, CloseHandle of the lock file
class RecordWriteFloor {
 public:
  // Works on a file of its own in folder, 41,344 bytes, created here.
  explicit RecordWriteFloor(const std::wstring& folder);
  bool Ready() const { return ready_; }
  bool Run();

 private:
  std::wstring path_;
  std::wstring newPath_;
  std::wstring lockPath_;
  std::vector<uint8_t> bytes_;
  bool ready_ = false;
};

}  // namespace qudbench
