// What the record file's fuzz targets and their seed generator share: the
// stand-in cipher and key derivation, building a whole file, reading an
// image back and the checks every read must pass.
//
// The cipher is a keyed XOR: cheap, lets the fuzzer reach the checks behind
// the key check block, and makes a wrong key visible. It also insists on the
// cipher's contract (whole 16-byte blocks).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records/RecordFormat.h"

namespace recfuzz {

namespace rf = qud::records;

constexpr size_t kFields[] = {rf::kNameOffset, rf::kValueOffset, rf::kQualifierOffset};

// Inputs up to this length: a whole file's image with room to spare behind
// it, or the description of a full data area.
constexpr size_t kMaxInputLen = 65536;
static_assert(kMaxInputLen > 1 + rf::kFileSize, "an image and its salt byte fit");

inline uint32_t XorCipher(const uint8_t* key, uint8_t* data, uint32_t len) {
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

// Writes the first bytes of the block only; the rest keeps the fill. The
// context is the salt byte.
inline void PartialKey(void* context, const uint8_t* keyId, uint32_t keyIdLen, uint8_t* block,
                       uint32_t* blockLen) {
  if (keyIdLen != rf::kKeyIdSize || *blockLen != 0) std::abort();
  const uint8_t salt = *static_cast<const uint8_t*>(context);
  for (size_t i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(keyId[i] ^ salt);
  *blockLen = 8;
}

// Record arrays kept from one run to the next: a fresh array for a full
// list (6 MB) costs more than the rest of a run. Each slot serves one use.
enum Scratch { kReadBack, kCheck, kBuilt, kScratchSlots };
inline uint8_t* ScratchRecords(Scratch slot, size_t count) {
  static std::vector<uint8_t> buffers[kScratchSlots];
  std::vector<uint8_t>& b = buffers[slot];
  if (b.size() < count * rf::kRecordBytes) b.resize(count * rf::kRecordBytes);
  return b.data();
}

inline rf::CryptoOps Ops(uint8_t* salt) {
  return rf::CryptoOps{PartialKey, salt, XorCipher, XorCipher};
}

inline std::vector<uint8_t> BuildFile(const uint8_t* keyId, const uint8_t* records, size_t count,
                                      const rf::CryptoOps& ops) {
  rf::FileParts parts;
  if (rf::BuildFileParts(keyId, records, count, ops, &parts) != 0) std::abort();
  std::vector<uint8_t> file(rf::kFileSize);
  std::memcpy(file.data() + rf::kHeaderOffset, parts.header, rf::kHeaderSize);
  std::memcpy(file.data() + rf::kKeyCheckOffset, parts.keyCheck, rf::kKeyCheckSize);
  std::memcpy(file.data() + rf::kDirectoryOffset, parts.directory, rf::kDirectorySize);
  std::memcpy(file.data() + rf::kDataAreaOffset, parts.area, rf::kDataAreaSize);
  return file;
}

// Reads an image twice (count, then records with a capacity of the count, at
// most one more than a data area holds) and checks what every read must
// keep: a failed read leaves the count, a read never writes past its
// capacity. Returns the result of the full read (or of the count read when
// that failed); *records holds the records it filled.
inline uint32_t ReadBoth(const uint8_t* image, size_t len, const rf::CryptoOps& ops,
                         uint8_t** records, uint32_t* capacity) {
  uint32_t count = 0xDEADBEEF;
  const uint32_t countRc = rf::ReadImage(image, len, nullptr, &count, ops);
  if (countRc != 0) {
    if (count != 0xDEADBEEF) std::abort();
    return countRc;
  }
  // A count above kMaxRecords cannot parse; one record past the data area's
  // capacity still shows that the parse stops.
  *capacity = count < rf::kMaxRecords + 1 ? count : rf::kMaxRecords + 1;
  const size_t bytes = (*capacity + 1) * rf::kRecordBytes;  // and one record behind
  *records = ScratchRecords(kReadBack, *capacity + 1);
  std::memset(*records, 0xEE, bytes);
  uint32_t n = *capacity;
  const uint32_t rc = rf::ReadImage(image, len, *records, &n, ops);
  if (n != *capacity) std::abort();
  for (size_t i = *capacity * rf::kRecordBytes; i < bytes; ++i) {
    if ((*records)[i] != 0xEE) std::abort();
  }
  if (rc == 0 && !rf::RecordsTerminated(*records, *capacity)) std::abort();
  return rc;
}

inline bool SameTexts(const uint8_t* a, const uint8_t* b, size_t count) {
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
inline void CheckReadsBack(const std::vector<uint8_t>& file, const uint8_t* records, size_t count,
                           const rf::CryptoOps& ops) {
  uint8_t* again = ScratchRecords(kCheck, count + 1);
  std::memset(again, 0, (count + 1) * rf::kRecordBytes);
  uint32_t n = static_cast<uint32_t>(count);
  if (rf::ReadImage(file.data(), file.size(), again, &n, ops) != 0) std::abort();
  if (!SameTexts(records, again, count)) std::abort();
}

// libFuzzer reads its flags after LLVMFuzzerInitialize: a target adds its
// -max_len there unless the command line gives one.
inline void AddMaxLen(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return;
  }
  static std::vector<char*> args;
  static std::string maxLen = "-max_len=" + std::to_string(kMaxInputLen);
  args.assign(*argv, *argv + *argc);
  args.push_back(&maxLen[0]);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
}

}  // namespace recfuzz
