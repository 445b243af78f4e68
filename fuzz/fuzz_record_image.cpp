// Fuzzes the record file's image reader. The first input byte salts the key;
// the rest is a record file's image. Whatever the reader parses is built into
// a file again and must read back equal; every read must keep its contract
// (record_fuzz_ops.h). Seeds, made at build time by record_seeds: valid
// images of a few records and of full data areas.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "record_fuzz_ops.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  recfuzz::AddMaxLen(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace rf = qud::records;
  if (size < 1) return 0;
  uint8_t salt = data[0];
  const rf::CryptoOps ops = recfuzz::Ops(&salt);
  const uint8_t* image = data + 1;
  uint8_t* records = nullptr;
  uint32_t capacity = 0;
  if (recfuzz::ReadBoth(image, size - 1, ops, &records, &capacity) != 0) return 0;
  recfuzz::CheckReadsBack(recfuzz::BuildFile(image + rf::kHdrKeyIdOffset, records, capacity, ops),
                          records, capacity, ops);
  return 0;
}
