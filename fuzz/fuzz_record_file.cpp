// Fuzzes the record file's builder and reader on files it builds. The first
// input byte salts the key; the rest describes records, which are built into
// a file that must read back equal; then the input's last bytes poke or cut
// that file and the reader must cope (record_fuzz_ops.h). The image reader
// on images of any shape has its own target, fuzz_record_image.
//
// Input after the salt: up to kMaxBuilt records of three texts, each a length
// byte and that many code units (a zero unit ends a text early), as many as
// fit in a data area; then pokes of three bytes each (offset low, offset
// high, value to XOR), or with value 0, a cut there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "record_fuzz_ops.h"

namespace {

namespace rf = qud::records;

// Long texts fill the data area with this many records; more would slow
// every run down (lists of thousands of records reach the builder and the
// reader through fuzz_record_image's seeds).
constexpr size_t kMaxBuilt = 40;

// The file reader's head (as much of it as the poked file holds) against
// the image reader's count: under the file's own identifier, and with more
// than a head of bytes (the image reader wants more), both agree.
void CheckFileHead(const std::vector<uint8_t>& file, const uint8_t* keyId,
                   const rf::CryptoOps& ops) {
  const size_t got = file.size() < rf::kDataAreaOffset ? file.size() : rf::kDataAreaOffset;
  std::vector<uint8_t> head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(got));
  head.resize(rf::kDataAreaOffset);  // the reader's buffer is always a head long
  rf::KeyBlock key;
  rf::FileHead fileHead;
  const uint32_t rc = rf::OpenFileHead(head.data(), got, keyId, ops, &key, &fileHead);
  if (fileHead.keyCheckRefused && rc != UD_E_NOT_THIS_KEY) std::abort();
  if (got < rf::kKeyCheckOffset && rc != UD_E_FILE_TOO_SHORT) std::abort();
  if (file.size() <= rf::kDataAreaOffset ||
      std::memcmp(file.data() + rf::kHdrKeyIdOffset, keyId, rf::kKeyIdSize) != 0) {
    return;
  }
  uint32_t count = 0;
  const uint32_t imageRc = rf::ReadImage(file.data(), file.size(), nullptr, &count, ops);
  if (imageRc != rc || (rc == 0 && count != fileHead.records)) std::abort();
}

void FileMode(const uint8_t* in, size_t len, const rf::CryptoOps& ops) {
  uint8_t* records = recfuzz::ScratchRecords(recfuzz::kBuilt, kMaxBuilt);
  size_t pos = 0;
  size_t count = 0;
  uint64_t bytes = 0;
  while (pos < len && count < kMaxBuilt) {
    uint8_t* record = records + count * rf::kRecordBytes;
    std::memset(record, 0, rf::kRecordBytes);
    size_t recordBytes = rf::kRecordFixedBytes;
    for (size_t off : recfuzz::kFields) {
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
  if (rf::DataBytesNeeded(records, count) != bytes) std::abort();
  std::vector<uint8_t> file = recfuzz::BuildFile(keyId, records, count, ops);
  recfuzz::CheckReadsBack(file, records, count, ops);
  for (; pos + 3 <= len; pos += 3) {
    const size_t at = (in[pos] | (in[pos + 1] << 8)) % file.size();
    if (in[pos + 2] == 0) {
      file.resize(at);
      break;
    }
    file[at] ^= in[pos + 2];
  }
  uint8_t* got = nullptr;
  uint32_t capacity = 0;
  recfuzz::ReadBoth(file.data(), file.size(), ops, &got, &capacity);
  CheckFileHead(file, keyId, ops);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  recfuzz::AddMaxLen(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t salt = data[0];
  FileMode(data + 1, size - 1, recfuzz::Ops(&salt));
  return 0;
}
