// The protected record file: layout, key derivation, building and reading.
//
// Pure byte code over (pointer, length): no windows.h and no assumption on
// the width of wchar_t, so that it also builds natively for fuzzing. The
// cipher and the caller's key derivation come in as function pointers
// (CryptoOps); the Win32 shell (UDataFile.cpp) binds them to Corekit and to
// the caller's UD_KEY_CALLBACK.
//
//   offset  size   part                      stored
//        0    48   header                    in the clear
//       48    16   key check block           enciphered, alone
//       64   320   directory, 20 x 16 bytes  entry 0 enciphered alone, 1..19 clear
//      384 40960   data area                 enciphered whole
//   41344          end of file
//
// Header:    u16 mark 0x5357 | u16 version 0x0300 | u32 format 0x101 |
//            16 key identifier | 24 zero
// Key check: u16 check mark | u16 entry size 16 | u32 enciphered entries 1 |
//            u32 entries 20 | u32 zero
// Entry:     u16 type (1 = record list) | u16 records | u32 0 |
//            u32 data bytes in use | u32 data area size 40960
// Record:    'L' 'I' | u16 body length | u16 name bytes | name |
//            u16 value bytes | value | u16 qualifier bytes | qualifier
// All integers are little-endian; texts are UTF-16LE code units without
// their terminators. The data area is zero behind the last record.
//
// Records in memory are arrays of 1536-byte records, three fields of 256
// 16-bit code units each (szName, szValue, szQualifier), in the byte order of
// the host: the layout of _UD_RECORD. They are reached as bytes, never
// through a cast, so the same code serves wchar_t and char16_t arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "QuixUserDataResults.h"
#include "common/LittleEndian.h"

namespace qud::records {

// ---- The file ---------------------------------------------------------------
constexpr size_t kHeaderSize = 48;
constexpr size_t kKeyCheckSize = 16;
constexpr size_t kDirEntrySize = 16;
constexpr size_t kDirEntryCount = 20;
constexpr size_t kDirectorySize = kDirEntrySize * kDirEntryCount;
constexpr size_t kDataAreaSize = 40960;

constexpr size_t kHeaderOffset = 0;
constexpr size_t kKeyCheckOffset = kHeaderOffset + kHeaderSize;
constexpr size_t kDirectoryOffset = kKeyCheckOffset + kKeyCheckSize;
constexpr size_t kDataAreaOffset = kDirectoryOffset + kDirectorySize;
constexpr size_t kFileSize = kDataAreaOffset + kDataAreaSize;

static_assert(kDirectorySize == 320, "directory size");
static_assert(kKeyCheckOffset == 48 && kDirectoryOffset == 64 && kDataAreaOffset == 384,
              "part offsets");
static_assert(kFileSize == 41344, "file size");

// ---- Header -----------------------------------------------------------------
constexpr size_t kKeyIdSize = 16;
constexpr size_t kHdrMarkOffset = 0;
constexpr size_t kHdrVersionOffset = 2;
constexpr size_t kHdrFormatOffset = 4;
constexpr size_t kHdrKeyIdOffset = 8;
constexpr size_t kHdrReservedOffset = kHdrKeyIdOffset + kKeyIdSize;
constexpr size_t kHdrReservedSize = kHeaderSize - kHdrReservedOffset;
constexpr uint16_t kFileMark = 0x5357;  // the bytes 'W' 'S'
constexpr uint16_t kFileVersion = 0x0300;
constexpr uint32_t kFileFormat = 0x00000101;
static_assert(kHdrReservedOffset == 24 && kHdrReservedSize == 24, "header layout");

// ---- Key check block --------------------------------------------------------
constexpr size_t kChkMarkOffset = 0;
constexpr size_t kChkEntrySizeOffset = 2;
constexpr size_t kChkEncipheredOffset = 4;
constexpr size_t kChkEntryCountOffset = 8;
constexpr size_t kChkReservedOffset = 12;
static_assert(kChkReservedOffset + 4 == kKeyCheckSize, "key check layout");
// Deciphers to itself only under the writer's key block.
constexpr uint16_t kKeyCheckMark = 0x4B43;  // the bytes 'C' 'K'
// Entries stored enciphered: the writer enciphers entry 0 alone.
constexpr uint32_t kEncipheredEntries = 1;

// ---- Directory entry --------------------------------------------------------
constexpr size_t kEntTypeOffset = 0;
constexpr size_t kEntRecordsOffset = 2;  // bytes 4 to 7 stay zero
constexpr size_t kEntBytesInUseOffset = 8;
constexpr size_t kEntAreaSizeOffset = 12;
static_assert(kEntAreaSizeOffset + 4 == kDirEntrySize, "directory entry layout");
constexpr uint16_t kEntryTypeRecordList = 1;

// ---- Records ----------------------------------------------------------------
constexpr size_t kTextUnits = 256;            // a field, terminator included
constexpr size_t kTextFieldBytes = kTextUnits * 2;
constexpr size_t kNameOffset = 0;             // szName
constexpr size_t kValueOffset = kTextFieldBytes;       // szValue
constexpr size_t kQualifierOffset = 2 * kTextFieldBytes;  // szQualifier
constexpr size_t kRecordBytes = 3 * kTextFieldBytes;   // one _UD_RECORD
static_assert(kRecordBytes == 1536 && kValueOffset == 512 && kQualifierOffset == 1024,
              "record layout");

constexpr uint8_t kRecordMark0 = 0x4C;  // 'L'
constexpr uint8_t kRecordMark1 = 0x49;  // 'I'
constexpr size_t kRecordFixedBytes = 10;  // mark, body length, three text lengths
constexpr size_t kRecordBodyFixed = 6;    // the three text lengths
constexpr size_t kMaxTextBytes = (kTextUnits - 1) * 2;  // 255 units, no terminator
constexpr size_t kMaxRecords = kDataAreaSize / kRecordFixedBytes;
static_assert(kMaxTextBytes == 510, "text limit");
static_assert(kMaxRecords == 4096 && kMaxRecords <= 0xFFFF, "the record count is 16 bits");

// ---- Key block --------------------------------------------------------------
constexpr size_t kKeyBlockSize = 24;
// Fills the key block before the callback; bytes the callback leaves alone
// keep it. Every reader and writer of the files uses the same value.
constexpr uint8_t kKeyBlockFill = 0xA5;

// ---- Records in memory ------------------------------------------------------
// Code units of a field up to its terminator; kTextUnits when it has none.
size_t TextUnits(const uint8_t* record, size_t fieldOffset);
// Whether all three texts of every record end within their fields.
bool RecordsTerminated(const uint8_t* records, size_t count);
// The data-area bytes the records need: 10 + 2 x units of their three texts,
// summed (64 bits: a caller's count may be any 32-bit value).
uint64_t DataBytesNeeded(const uint8_t* records, size_t count);

// ---- Cipher and key derivation ----------------------------------------------
// Enciphers or deciphers len bytes (a multiple of 16) in place under the
// 24-byte key; 0 for success, anything else is the cipher's failure.
using CipherFn = uint32_t (*)(const uint8_t* key, uint8_t* data, uint32_t len);
// The caller's key derivation: the key identifier, its length (16), the key
// block and its length (set to 0 before the call).
using KeyFn = void (*)(void* context, const uint8_t* keyId, uint32_t keyIdLen, uint8_t* keyBlock,
                       uint32_t* keyBlockLen);
struct CryptoOps {
  KeyFn deriveKey;
  void* keyContext;
  CipherFn encrypt;
  CipherFn decrypt;
};

// The key block of one read or write; wiped when it goes away.
class KeyBlock {
 public:
  KeyBlock() = default;
  ~KeyBlock();
  KeyBlock(const KeyBlock&) = delete;
  KeyBlock& operator=(const KeyBlock&) = delete;
  // Fills the block with kKeyBlockFill and lets the callback derive the key.
  void Derive(const CryptoOps& ops, const uint8_t* keyId);
  const uint8_t* Get() const { return bytes_; }
  // Whether every byte still holds kKeyBlockFill: the callback produced
  // nothing (it failed, or leaves the block alone on purpose).
  bool HoldsFill() const;

 private:
  uint8_t bytes_[kKeyBlockSize] = {};
};

// ---- Heap buffers -----------------------------------------------------------
// Owner of one heap buffer of N bytes (nothrow: Allocate() says whether it
// worked).
template <size_t N>
class HeapBytes {
 public:
  HeapBytes() = default;
  HeapBytes(HeapBytes&&) noexcept = default;
  HeapBytes& operator=(HeapBytes&&) noexcept = default;
  HeapBytes(const HeapBytes&) = delete;
  HeapBytes& operator=(const HeapBytes&) = delete;
  bool Allocate() {  // zero-filled
    bytes_.reset(new (std::nothrow) uint8_t[N]());
    return bytes_ != nullptr;
  }
  uint8_t* Get() const { return bytes_.get(); }
  static constexpr size_t Size() { return N; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
};
// The data area of a write or of an image.
using DataAreaBuffer = HeapBytes<kDataAreaSize>;
// A whole record file, as one read brings it in.
using FileBuffer = HeapBytes<kFileSize>;

// ---- Building ---------------------------------------------------------------
// The four parts of a record file, enciphered and ready to be written in
// order. Only the data area lives on the heap: in data, or in the buffer of
// a list edited where it was read (RecordEdit.h).
struct FileParts {
  uint8_t header[kHeaderSize];
  uint8_t keyCheck[kKeyCheckSize];
  uint8_t directory[kDirectorySize];
  DataAreaBuffer data;
  uint8_t* area = nullptr;  // the kDataAreaSize bytes to write
};

void BuildHeader(const uint8_t* keyId, uint8_t* header);
void BuildKeyCheck(uint8_t* keyCheck);
void BuildDirectory(uint16_t recordCount, uint32_t bytesInUse, uint8_t* directory);
// Encodes one record (its three texts terminated within their fields) at
// out; returns the bytes written: 10 + 2 x units of its texts.
size_t EncodeRecord(const uint8_t* record, uint8_t* out);
// Writes the records into a zeroed data area; their DataBytesNeeded must not
// exceed kDataAreaSize.
void BuildDataArea(const uint8_t* records, size_t count, uint8_t* area);

// Everything a write needs short of the file system: 0, UD_E_INVALID_ARG
// (a text not terminated within its field), UD_E_LIST_TOO_LARGE,
// UD_E_OUT_OF_MEMORY, or the cipher's failure.
uint32_t BuildFileParts(const uint8_t* keyId, const uint8_t* records, size_t count,
                        const CryptoOps& ops, FileParts* parts);
// The rest of a write once the data area holds count records in
// bytesInUse bytes, zero behind them: derives the key block, builds header,
// key check block and directory, and enciphers them and the area in place
// (parts->area = area). 0 or the cipher's failure.
uint32_t SealFileParts(const uint8_t* keyId, size_t count, size_t bytesInUse, uint8_t* area,
                       const CryptoOps& ops, FileParts* parts);

// ---- Reading ----------------------------------------------------------------
// The steps that the file reader and the image reader share.

// Mark, version and format value of a 48-byte header: 0 or UD_E_NOT_THIS_KEY.
uint32_t CheckHeaderMarks(const uint8_t* header);
// Deciphers a copy of the key check block in place and tests it: 0, the
// cipher's failure, or UD_E_NOT_THIS_KEY (another key block). On success
// *enciphered is the number of directory entries stored enciphered.
uint32_t OpenKeyCheck(const KeyBlock& key, const CryptoOps& ops, uint8_t* keyCheck,
                      uint32_t* enciphered);
// Deciphers the first entries of a copy of the directory in place and finds
// the record list: 0, the cipher's failure, UD_E_NOT_THIS_KEY (more than 20
// enciphered entries) or UD_E_NO_RECORD (no entry of type 1).
uint32_t OpenDirectory(const KeyBlock& key, const CryptoOps& ops, uint8_t* directory,
                       uint32_t enciphered, uint16_t* recordCount);
// What the head of a record file (header, key check block, directory) says.
struct FileHead {
  uint16_t records = 0;
  // The key check block failed under the derived key block: the file was
  // written under another one (UD_E_NOT_THIS_KEY).
  bool keyCheckRefused = false;
};
// Reads the head of a record file of keyId from the first `got` bytes of
// the file (fewer than kDataAreaOffset when it is that short), deciphering
// them in place; the key block is derived from keyId once the header
// passes. 0; UD_E_FILE_TOO_SHORT when the file ends inside its header or key
// check block; UD_E_NOT_THIS_KEY for wrong marks, another key identifier,
// another key block, a directory cut short or more than 20 enciphered
// entries; UD_E_NO_RECORD; or the cipher's failure.
uint32_t OpenFileHead(uint8_t* bytes, size_t got, const uint8_t* keyId, const CryptoOps& ops,
                      KeyBlock* key, FileHead* head);
// Parses n records from a deciphered data area into the caller's records,
// each text with its terminator (units behind it stay as they were): 0, or
// UD_E_NOT_FOUND when a record lacks its mark, a text is longer than 255
// units or a record runs past the area. Records parsed before a failure stay.
uint32_t ParseDataArea(const uint8_t* area, size_t areaLen, uint8_t* records, size_t n);

// Reads a record file's image of imageLen bytes. With records null, *count
// receives the record count; otherwise *count is the capacity of records and
// stays as it is. The key block is derived from the identifier in the
// image's own header. The image is never changed.
uint32_t ReadImage(const uint8_t* image, size_t imageLen, uint8_t* records, uint32_t* count,
                   const CryptoOps& ops);

}  // namespace qud::records
