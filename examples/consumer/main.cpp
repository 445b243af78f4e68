// consumer.exe KEY KEYID: reads the named value KEY of the agent's
// configuration and lists the record list of the 16-byte key identifier
// KEYID (32 hexadecimal digits). It publishes nothing. The record list's
// key block is the caller's own derivation: here the bytes 0, 1, ..., 23.
#include <cstdio>
#include <cwchar>
#include <vector>

#include "QuixUserData.h"

namespace {

int QUD_STDCALL DeriveKeyBlock(const unsigned char*, unsigned long, unsigned char* block, unsigned long*) {
  for (unsigned long i = 0; i < UD_KEY_BLOCK_LEN; ++i) block[i] = static_cast<unsigned char>(i);
  return 1;
}

bool ParseKeyId(const wchar_t* text, unsigned char* id) {
  if (std::wcslen(text) != 2 * UD_KEY_ID_LEN) return false;
  for (unsigned long i = 0; i < UD_KEY_ID_LEN; ++i) {
    unsigned int byte = 0;
    if (std::swscanf(text + 2 * i, L"%2x", &byte) != 1) return false;
    id[i] = static_cast<unsigned char>(byte);
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  unsigned char keyId[UD_KEY_ID_LEN];
  if (argc != 3 || !ParseKeyId(argv[2], keyId)) {
    std::fwprintf(stderr, L"usage: consumer KEY KEYID\n");
    return 2;
  }
  std::wprintf(L"consumer built against QuixUserData %hs\n", QUIXUSERDATA_VERSION_TEXT);

  wchar_t value[512] = {};  // the agreed size of a value buffer
  if (CUserData::GetValue(argv[1], value, nullptr) != 1) {
    std::wprintf(L"GetValue(%ls) failed\n", argv[1]);
    return 1;
  }
  std::wprintf(L"GetValue(%ls) = %ls\n", argv[1], value);

  IUData* data = nullptr;
  if (UdCreateUDataInstance(&data) != 0) return 1;
  unsigned long count = 0;
  unsigned long result = data->GetRecords(keyId, UD_KEY_ID_LEN, nullptr, &count, DeriveKeyBlock);
  std::vector<_UD_RECORD> records(count);
  if (result == 0 && count > 0)
    result = data->GetRecords(keyId, UD_KEY_ID_LEN, records.data(), &count, DeriveKeyBlock);
  UdDeleteUDataInstance(data);
  if (result != 0) {
    std::wprintf(L"GetRecords failed: 0x%08lX\n", result);
    return 1;
  }
  std::wprintf(L"GetRecords: %lu record(s)\n", static_cast<unsigned long>(records.size()));
  for (const _UD_RECORD& r : records)
    std::wprintf(L"  %ls=%ls (%ls)\n", r.szName, r.szValue, r.szQualifier);
  return 0;
}
