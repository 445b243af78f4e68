// Fuzzes the record file's format code in two modes, chosen by the first
// input byte's low bit (its other bits salt the key):
//  - image: the rest of the input is a record file's image for the reader;
//    whatever it parses is built into a file again and must read back equal;
//  - built: the rest describes records, which are built into a file that must
//    read back equal; then the input's last bytes poke or cut that file and
//    the reader must cope.
//
// The cipher is a keyed XOR: cheap, lets the fuzzer reach the checks behind
// the key check block, and makes a wrong key visible. It also insists on the
// cipher's contract (whole 16-byte blocks).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "records/RecordFormat.h"

namespace rf = qud::records;

namespace {

constexpr size_t kFields[] = {rf::kNameOffset, rf::kValueOffset, rf::kQualifierOffset};

uint32_t XorCipher(const uint8_t* key, uint8_t* data, uint32_t len) {
  if (len % 16 != 0) std::abort();
  // The key repeats every 24 bytes: XOR three 64-bit words at a time.
  uint64_t k[3];
  std::memcpy(k, key, sizeof k);
  uint32_t i = 0;
  for (; i + 24 <= len; i += 24) {
    for (int w = 0; w < 3; ++w) {
      uint64_t d;
      std::memcpy(&d, data + i + 8 * w, 8);
      d ^= k[w];
      std::memcpy(data + i + 8 * w, &d, 8);
    }
  }
  for (uint32_t j = 0; i < len; ++i, ++j) data[i] ^= key[j];
  return 0;
}

// Writes the first bytes of the block only; the rest keeps the fill.
void PartialKey(void* context, const uint8_t* keyId, uint32_t keyIdLen, uint8_t* block,
                uint32_t* blockLen) {
  if (keyIdLen != rf::kKeyIdSize || *blockLen != 0) std::abort();
  const uint8_t salt = *static_cast<const uint8_t*>(context);
  for (size_t i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(keyId[i] ^ salt);
  *blockLen = 8;
}

std::vector<uint8_t> BuildFile(const uint8_t* keyId, const uint8_t* records, size_t count,
                               const rf::CryptoOps& ops) {
  rf::FileParts parts;
  if (rf::BuildFileParts(keyId, records, count, ops, &parts) != 0) std::abort();
  std::vector<uint8_t> file(rf::kFileSize);
  std::memcpy(file.data() + rf::kHeaderOffset, parts.header, rf::kHeaderSize);
  std::memcpy(file.data() + rf::kKeyCheckOffset, parts.keyCheck, rf::kKeyCheckSize);
  std::memcpy(file.data() + rf::kDirectoryOffset, parts.directory, rf::kDirectorySize);
  std::memcpy(file.data() + rf::kDataAreaOffset, parts.data.Get(), rf::kDataAreaSize);
  return file;
}

// Reads an image twice (count, then records with a capacity of at most 64)
// and checks what every read must keep: a failed read leaves the count, a
// read never writes past its capacity. Returns the result of the full read
// (or of the count read when that failed) and the records it filled.
uint32_t ReadBoth(const uint8_t* image, size_t len, const rf::CryptoOps& ops,
                  std::vector<uint8_t>* records, uint32_t* capacity) {
  uint32_t count = 0xDEADBEEF;
  const uint32_t countRc = rf::ReadImage(image, len, nullptr, &count, ops);
  if (countRc != 0) {
    if (count != 0xDEADBEEF) std::abort();
    return countRc;
  }
  *capacity = count < 64 ? count : 64;
  records->assign((*capacity + 1) * rf::kRecordBytes, 0xEE);
  uint32_t n = *capacity;
  const uint32_t rc = rf::ReadImage(image, len, records->data(), &n, ops);
  if (n != *capacity) std::abort();
  for (size_t i = *capacity * rf::kRecordBytes; i < records->size(); ++i) {
    if ((*records)[i] != 0xEE) std::abort();
  }
  if (rc == 0 && !rf::RecordsTerminated(records->data(), *capacity)) std::abort();
  return rc;
}

bool SameTexts(const uint8_t* a, const uint8_t* b, size_t count) {
  for (size_t r = 0; r < count; ++r) {
    for (size_t off : kFields) {
      const uint8_t* x = a + r * rf::kRecordBytes + off;
      const uint8_t* y = b + r * rf::kRecordBytes + off;
      const size_t units = rf::TextUnits(x, 0);
      if (rf::TextUnits(y, 0) != units || std::memcmp(x, y, 2 * units) != 0) return false;
    }
  }
  return true;
}

// Checks that a file built from the records reads back equal.
void CheckReadsBack(const std::vector<uint8_t>& file, const uint8_t* records, size_t count,
                    const rf::CryptoOps& ops) {
  std::vector<uint8_t> again(count * rf::kRecordBytes + 1, 0);
  uint32_t n = static_cast<uint32_t>(count);
  if (rf::ReadImage(file.data(), file.size(), again.data(), &n, ops) != 0) std::abort();
  if (!SameTexts(records, again.data(), count)) std::abort();
}

void ImageMode(const uint8_t* image, size_t len, const rf::CryptoOps& ops) {
  std::vector<uint8_t> records;
  uint32_t capacity = 0;
  if (ReadBoth(image, len, ops, &records, &capacity) != 0) return;
  CheckReadsBack(BuildFile(image + rf::kHdrKeyIdOffset, records.data(), capacity, ops),
                 records.data(), capacity, ops);
}

// Input: up to 40 records of three texts, each a length byte and that many
// code units (a zero unit ends a text early); then pokes of three bytes each
// (offset low, offset high, value to XOR), or with value 0, a cut there.
void BuiltMode(const uint8_t* in, size_t len, const rf::CryptoOps& ops) {
  std::vector<uint8_t> records;
  size_t pos = 0;
  size_t count = 0;
  uint64_t bytes = 0;
  while (pos < len && count < 40) {
    records.resize((count + 1) * rf::kRecordBytes, 0);
    uint8_t* record = records.data() + count * rf::kRecordBytes;
    size_t recordBytes = rf::kRecordFixedBytes;
    for (size_t off : kFields) {
      size_t units = pos < len ? in[pos++] : 0;
      if (units > rf::kTextUnits - 1) units = rf::kTextUnits - 1;
      if (units > (len - pos) / 2) units = (len - pos) / 2;
      std::memcpy(record + off, in + pos, 2 * units);
      pos += 2 * units;
      recordBytes += 2 * rf::TextUnits(record, off);
    }
    if (bytes + recordBytes > rf::kDataAreaSize) break;
    bytes += recordBytes;
    ++count;
  }
  const uint8_t keyId[rf::kKeyIdSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  if (rf::DataBytesNeeded(records.data(), count) != bytes) std::abort();
  std::vector<uint8_t> file = BuildFile(keyId, records.data(), count, ops);
  CheckReadsBack(file, records.data(), count, ops);
  for (; pos + 3 <= len; pos += 3) {
    const size_t at = (in[pos] | (in[pos + 1] << 8)) % file.size();
    if (in[pos + 2] == 0) {
      file.resize(at);
      break;
    }
    file[at] ^= in[pos + 2];
  }
  std::vector<uint8_t> got;
  uint32_t capacity = 0;
  ReadBoth(file.data(), file.size(), ops, &got, &capacity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t salt = data[0] >> 1;
  const rf::CryptoOps ops{PartialKey, &salt, XorCipher, XorCipher};
  if (data[0] & 1) {
    BuiltMode(data + 1, size - 1, ops);
  } else {
    ImageMode(data + 1, size - 1, ops);
  }
  return 0;
}
