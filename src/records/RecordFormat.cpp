// Building and parsing of the record file's parts (layout in RecordFormat.h).
#include "records/RecordFormat.h"

#include <cassert>
#include <new>

namespace qud::records {

namespace {

// This is the order of the texts within a stored record. BuildDataArea and ParseDataArea both walk
// this table, so reordering it changes the file format.
constexpr size_t kFieldOffsets[] = {kNameOffset, kValueOffset, kQualifierOffset};

// Copying through memcpy puts no alignment demand on the caller's record buffer.
inline uint16_t LoadUnit(const uint8_t* p) {  // host byte order, as in _UD_RECORD
  uint16_t u;
  std::memcpy(&u, p, sizeof u);
  return u;
}
inline void StoreUnit(uint8_t* p, uint16_t u) { std::memcpy(p, &u, sizeof u); }

}  // namespace

// Returning kTextUnits means that no zero unit was found; RecordsTerminated relies on that value
// to spot an unterminated text.
size_t TextUnits(const uint8_t* record, size_t fieldOffset) {
  const uint8_t* field = record + fieldOffset;
  for (size_t i = 0; i < kTextUnits; ++i) {
    if (LoadUnit(field + 2 * i) == 0) return i;
  }
  return kTextUnits;
}

bool RecordsTerminated(const uint8_t* records, size_t count) {
  for (size_t r = 0; r < count; ++r) {
    for (size_t off : kFieldOffsets) {
      if (TextUnits(records + r * kRecordBytes, off) == kTextUnits) return false;
    }
  }
  return true;
}

uint64_t DataBytesNeeded(const uint8_t* records, size_t count) {
  uint64_t sum = 0;
  for (size_t r = 0; r < count; ++r) {
    // Must match what BuildDataArea writes: two mark bytes, the body length and three text lengths
    // make 10 bytes, and terminators are not stored. Texts of 2, 1 and 0 units therefore need 10 +
    // 4 + 2 + 0 = 16 bytes.
    sum += kRecordFixedBytes;
    for (size_t off : kFieldOffsets) sum += 2 * TextUnits(records + r * kRecordBytes, off);
  }
  return sum;
}

KeyBlock::~KeyBlock() {
  // A key must not outlive its call in stack garbage; volatile keeps the
  // stores from being dropped as dead (SecureZeroMemory's own way: this
  // code stays free of windows.h).
  volatile uint8_t* p = bytes_;
  for (size_t i = 0; i < kKeyBlockSize; ++i) p[i] = 0;
}

void KeyBlock::Derive(const CryptoOps& ops, const uint8_t* keyId) {
  // Filling first lets HoldsFill recognise a block that the callback left untouched.
  std::memset(bytes_, kKeyBlockFill, sizeof bytes_);
  uint32_t length = 0;  // what the callback stores here is never read
  ops.deriveKey(ops.keyContext, keyId, static_cast<uint32_t>(kKeyIdSize), bytes_, &length);
}

bool KeyBlock::HoldsFill() const {
  // One differing byte is enough for false, so a partly written block does not count as fill.
  for (uint8_t b : bytes_) {
    if (b != kKeyBlockFill) return false;
  }
  return true;
}

// ---- Building ---------------------------------------------------------------

void BuildHeader(const uint8_t* keyId, uint8_t* header) {
  // Bytes that no field covers stay zero, so the same key id always gives the same header.
  std::memset(header, 0, kHeaderSize);
  StoreLe16(header + kHdrMarkOffset, kFileMark);
  StoreLe16(header + kHdrVersionOffset, kFileVersion);
  StoreLe32(header + kHdrFormatOffset, kFileFormat);
  std::memcpy(header + kHdrKeyIdOffset, keyId, kKeyIdSize);
}

void BuildKeyCheck(uint8_t* keyCheck) {
  std::memset(keyCheck, 0, kKeyCheckSize);
  // The mark and the entry size are the known values by which OpenKeyCheck recognises the right
  // key after decrypting.
  StoreLe16(keyCheck + kChkMarkOffset, kKeyCheckMark);
  StoreLe16(keyCheck + kChkEntrySizeOffset, static_cast<uint16_t>(kDirEntrySize));
  // OpenDirectory decrypts as many entries as this says, so it has to agree with the single entry
  // that BuildFileParts enciphers.
  StoreLe32(keyCheck + kChkEncipheredOffset, kEncipheredEntries);
  StoreLe32(keyCheck + kChkEntryCountOffset, static_cast<uint32_t>(kDirEntryCount));
}

void BuildDirectory(uint16_t recordCount, uint32_t bytesInUse, uint8_t* directory) {
  // Only the first entry is filled in; the others stay zero.
  std::memset(directory, 0, kDirectorySize);
  StoreLe16(directory + kEntTypeOffset, kEntryTypeRecordList);
  StoreLe16(directory + kEntRecordsOffset, recordCount);
  StoreLe32(directory + kEntBytesInUseOffset, bytesInUse);
  StoreLe32(directory + kEntAreaSizeOffset, static_cast<uint32_t>(kDataAreaSize));
}

size_t EncodeRecord(const uint8_t* record, uint8_t* out) {
  size_t units[3];
  size_t body = kRecordBodyFixed;
  for (size_t f = 0; f < 3; ++f) {
    units[f] = TextUnits(record, kFieldOffsets[f]);
    assert(units[f] < kTextUnits && "the texts end within their fields");
    body += 2 * units[f];
  }
  uint8_t* const start = out;
  *out++ = kRecordMark0;
  *out++ = kRecordMark1;
  StoreLe16(out, static_cast<uint16_t>(body));
  out += 2;
  for (size_t f = 0; f < 3; ++f) {
    StoreLe16(out, static_cast<uint16_t>(2 * units[f]));
    out += 2;
    const uint8_t* text = record + kFieldOffsets[f];
    for (size_t i = 0; i < units[f]; ++i, out += 2) StoreLe16(out, LoadUnit(text + 2 * i));
  }
  return static_cast<size_t>(out - start);
}

void BuildDataArea(const uint8_t* records, size_t count, uint8_t* area) {
  assert(DataBytesNeeded(records, count) <= kDataAreaSize && "the records fit the data area");
  uint8_t* out = area;
  for (size_t r = 0; r < count; ++r) out += EncodeRecord(records + r * kRecordBytes, out);
}

uint32_t BuildFileParts(const uint8_t* keyId, const uint8_t* records, size_t count,
                        const CryptoOps& ops, FileParts* parts) {
  // More records than 10-byte minimum records fit cannot be stored, whatever
  // their texts; stop before walking a huge count.
  if (count > kMaxRecords) return UD_E_LIST_TOO_LARGE;
  // An unterminated text would be stored as 256 units, which no reader accepts.
  if (!RecordsTerminated(records, count)) return UD_E_INVALID_ARG;
  const uint64_t bytesInUse = DataBytesNeeded(records, count);
  if (bytesInUse > kDataAreaSize) return UD_E_LIST_TOO_LARGE;
  if (!parts->data.Allocate()) return UD_E_OUT_OF_MEMORY;
  BuildDataArea(records, count, parts->data.Get());
  return SealFileParts(keyId, count, static_cast<size_t>(bytesInUse), parts->data.Get(), ops,
                       parts);
}

uint32_t SealFileParts(const uint8_t* keyId, size_t count, size_t bytesInUse, uint8_t* area,
                       const CryptoOps& ops, FileParts* parts) {
  assert(count <= kMaxRecords && bytesInUse <= kDataAreaSize && "a list the data area holds");
  KeyBlock key;
  key.Derive(ops, keyId);

  BuildHeader(keyId, parts->header);
  BuildKeyCheck(parts->keyCheck);
  uint32_t rc = ops.encrypt(key.Get(), parts->keyCheck, static_cast<uint32_t>(kKeyCheckSize));
  if (rc != UD_OK) return rc;
  BuildDirectory(static_cast<uint16_t>(count), static_cast<uint32_t>(bytesInUse),
                 parts->directory);
  rc = ops.encrypt(key.Get(), parts->directory, static_cast<uint32_t>(kDirEntrySize));
  if (rc != UD_OK) return rc;
  parts->area = area;
  return ops.encrypt(key.Get(), area, static_cast<uint32_t>(kDataAreaSize));
}

// ---- Reading ----------------------------------------------------------------

uint32_t CheckHeaderMarks(const uint8_t* header) {
  // These fields are in the clear, so a foreign file is turned away before any key is derived. The
  // key id is not looked at here.
  if (LoadLe16(header + kHdrMarkOffset) != kFileMark ||
      LoadLe16(header + kHdrVersionOffset) != kFileVersion ||
      LoadLe32(header + kHdrFormatOffset) != kFileFormat) {
    return UD_E_NOT_THIS_KEY;
  }
  return UD_OK;
}

uint32_t OpenKeyCheck(const KeyBlock& key, const CryptoOps& ops, uint8_t* keyCheck,
                      uint32_t* enciphered) {
  // Decrypts in place, so the buffer must not be passed in a second time.
  const uint32_t rc = ops.decrypt(key.Get(), keyCheck, static_cast<uint32_t>(kKeyCheckSize));
  if (rc != UD_OK) return rc;
  // A wrong key is expected to yield bytes that miss these two constants. *enciphered is set only
  // once both match.
  if (LoadLe16(keyCheck + kChkMarkOffset) != kKeyCheckMark ||
      LoadLe16(keyCheck + kChkEntrySizeOffset) != kDirEntrySize) {
    return UD_E_NOT_THIS_KEY;
  }
  *enciphered = LoadLe32(keyCheck + kChkEncipheredOffset);
  return UD_OK;
}

uint32_t OpenDirectory(const KeyBlock& key, const CryptoOps& ops, uint8_t* directory,
                       uint32_t enciphered, uint16_t* recordCount) {
  // Keeps the decrypt length below inside the directory buffer, since the number comes from the
  // file.
  if (enciphered > kDirEntryCount) return UD_E_NOT_THIS_KEY;
  // Zero means that the directory was stored in the clear and is searched as it stands.
  if (enciphered != 0) {
    const uint32_t rc =
        ops.decrypt(key.Get(), directory, enciphered * static_cast<uint32_t>(kDirEntrySize));
    if (rc != UD_OK) return rc;
  }
  // Entries beyond the enciphered ones are searched too, and the first record list wins.
  for (size_t i = 0; i < kDirEntryCount; ++i) {
    const uint8_t* entry = directory + i * kDirEntrySize;
    if (LoadLe16(entry + kEntTypeOffset) == kEntryTypeRecordList) {
      *recordCount = LoadLe16(entry + kEntRecordsOffset);
      return UD_OK;
    }
  }
  return UD_E_NO_RECORD;
}

uint32_t OpenFileHead(uint8_t* bytes, size_t got, const uint8_t* keyId, const CryptoOps& ops,
                      KeyBlock* key, FileHead* head) {
  // Lengths are checked in stages, so a file that ends right after its header is still judged by
  // its marks and key id before it is called too short.
  if (got < kKeyCheckOffset) return UD_E_FILE_TOO_SHORT;
  uint32_t rc = CheckHeaderMarks(bytes + kHeaderOffset);
  if (rc != UD_OK) return rc;
  // Compared before Derive, so a file for another key never reaches the derivation callback.
  if (std::memcmp(bytes + kHdrKeyIdOffset, keyId, kKeyIdSize) != 0) return UD_E_NOT_THIS_KEY;

  key->Derive(ops, keyId);

  if (got < kDirectoryOffset) return UD_E_FILE_TOO_SHORT;
  uint32_t enciphered = 0;
  rc = OpenKeyCheck(*key, ops, bytes + kKeyCheckOffset, &enciphered);
  // The same code also stands for wrong marks, another key id or a cut directory; the flag tells
  // the caller that it came from the key check. It is only ever set here, so the caller must start
  // it as false.
  if (rc == UD_E_NOT_THIS_KEY) head->keyCheckRefused = true;
  if (rc != UD_OK) return rc;

  // A directory cut short is a malformed file rather than a short one.
  if (got < kDataAreaOffset) return UD_E_NOT_THIS_KEY;
  return OpenDirectory(*key, ops, bytes + kDirectoryOffset, enciphered, &head->records);
}

uint32_t ParseDataArea(const uint8_t* area, size_t areaLen, uint8_t* records, size_t n) {
  // pos never passes areaLen, so areaLen - pos cannot wrap; each length is compared with that
  // remainder rather than added to pos first.
  size_t pos = 0;
  for (size_t r = 0; r < n; ++r) {
    assert(pos <= areaLen && "every length is checked against what remains");
    // Mark and body length; the body length is not compared with anything.
    if (areaLen - pos < 4 || area[pos] != kRecordMark0 || area[pos + 1] != kRecordMark1) {
      return UD_E_NOT_FOUND;
    }
    pos += 4;
    uint8_t* record = records + r * kRecordBytes;
    for (size_t off : kFieldOffsets) {
      if (areaLen - pos < 2) return UD_E_NOT_FOUND;
      const size_t bytes = LoadLe16(area + pos);
      pos += 2;
      // The first test bounds the write into the record's field, the second the read from the
      // area. Records parsed before a failure stay written.
      if (bytes > kMaxTextBytes || areaLen - pos < bytes) return UD_E_NOT_FOUND;
      // An odd length leaves its last byte out of every code unit.
      const size_t units = bytes / 2;
      uint8_t* text = record + off;
      for (size_t i = 0; i < units; ++i) StoreUnit(text + 2 * i, LoadLe16(area + pos + 2 * i));
      StoreUnit(text + 2 * units, 0);
      // Advances by the stored length, not by the units copied: a length of 5 copies 2 units but
      // moves on 5 bytes, to the next length field.
      pos += bytes;
    }
  }
  return UD_OK;
}

uint32_t ReadImage(const uint8_t* image, size_t imageLen, uint8_t* records, uint32_t* count,
                   const CryptoOps& ops) {
  // Each part must be followed by more bytes: an image that ends where a part
  // ends is too short for what comes next.
  if (imageLen <= kHeaderSize) return UD_E_INVALID_ARG;
  uint32_t rc = CheckHeaderMarks(image);
  if (rc != UD_OK) return rc;
  // The image names its own key; nothing compares it with the caller's.
  KeyBlock key;
  key.Derive(ops, image + kHdrKeyIdOffset);
  size_t pos = kHeaderSize;

  if (imageLen - pos <= kKeyCheckSize) return UD_E_INVALID_ARG;
  uint8_t keyCheck[kKeyCheckSize];
  // OpenKeyCheck decrypts in place and the image is const, so it works on a copy; the same holds
  // for the directory and the data area.
  std::memcpy(keyCheck, image + pos, sizeof keyCheck);
  pos += kKeyCheckSize;
  uint32_t enciphered = 0;
  rc = OpenKeyCheck(key, ops, keyCheck, &enciphered);
  if (rc != UD_OK) return rc;

  if (imageLen - pos <= kDirectorySize) return UD_E_INVALID_ARG;
  uint8_t directory[kDirectorySize];
  std::memcpy(directory, image + pos, sizeof directory);
  pos += kDirectorySize;
  uint16_t stored = 0;
  rc = OpenDirectory(key, ops, directory, enciphered, &stored);
  if (rc != UD_OK) return rc;
  // Without a buffer the call only reports how many records the directory claims; the data area is
  // neither required nor decrypted.
  if (records == nullptr) {
    *count = stored;
    return UD_OK;
  }

  // Nothing has to follow the data area, so an exact fit is accepted here, unlike for the parts
  // before it.
  if (imageLen - pos < kDataAreaSize) return UD_E_INVALID_ARG;
  DataAreaBuffer data;
  if (!data.Allocate()) return UD_E_OUT_OF_MEMORY;
  std::memcpy(data.Get(), image + pos, kDataAreaSize);
  pos += kDataAreaSize;
  rc = ops.decrypt(key.Get(), data.Get(), static_cast<uint32_t>(kDataAreaSize));
  if (rc != UD_OK) return rc;
  // *count is the buffer's capacity in records: with room for 2 and 3 stored, 2 are read and the
  // call can still succeed. It is not updated on this path.
  const size_t n = *count < stored ? *count : stored;
  rc = ParseDataArea(data.Get(), kDataAreaSize, records, n);
  // The length test below runs after the records are filled in, so an image with trailing bytes
  // fails with the caller's buffer already changed.
  if (rc != UD_OK) return rc;
  // An image that yields records is exactly one file long.
  return pos == imageLen ? UD_OK : UD_E_NOT_FOUND;
}

}  // namespace qud::records
