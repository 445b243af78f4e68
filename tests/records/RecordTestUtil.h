// Helpers of the record file tests: key callbacks, records, a fresh record
// folder per test, the stand-in cipher, and byte poking.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "Corekit.h"
#include "QuixUserData.h"
#include "TestSupport.h"

namespace rectest {

using Bytes = std::vector<uint8_t>;
using KeyId = std::array<unsigned char, 16>;
using KeyBlock = std::array<unsigned char, 24>;

inline KeyId MakeKeyId(unsigned char seed) {
  KeyId id{};
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<unsigned char>(seed + 7 * i);
  return id;
}

// Two callbacks that derive different full key blocks from the identifier.
inline int QUD_STDCALL KeyA(const unsigned char* id, unsigned long, unsigned char* block,
                            unsigned long*) {
  for (int i = 0; i < 24; ++i) block[i] = static_cast<unsigned char>(id[i % 16] ^ 0x3C ^ i);
  return 0;
}
inline int QUD_STDCALL KeyB(const unsigned char* id, unsigned long, unsigned char* block,
                            unsigned long*) {
  for (int i = 0; i < 24; ++i) block[i] = static_cast<unsigned char>(id[i % 16] ^ 0xC3 ^ i);
  return 0;
}
// The key block KeyA or KeyB produces for an identifier.
inline KeyBlock KeyOf(UD_KEY_CALLBACK callback, const KeyId& id) {
  KeyBlock block{};
  unsigned long len = 0;
  callback(id.data(), 16, block.data(), &len);
  return block;
}

inline _UD_RECORD MakeRecord(const std::wstring& name, const std::wstring& value,
                             const std::wstring& qualifier) {
  _UD_RECORD r{};
  wcsncpy(r.szName, name.c_str(), UD_TEXT_LEN - 1);
  wcsncpy(r.szValue, value.c_str(), UD_TEXT_LEN - 1);
  wcsncpy(r.szQualifier, qualifier.c_str(), UD_TEXT_LEN - 1);
  return r;
}

// 80 records of 10 + 2 x 251 = 512 bytes: they fill the data area exactly.
inline std::vector<_UD_RECORD> FullList() {
  std::vector<_UD_RECORD> list;
  for (int i = 0; i < 80; ++i) {
    std::wstring name(200, static_cast<wchar_t>(L'A' + i % 26));
    list.push_back(MakeRecord(name, std::wstring(50, L'v'), L"q"));
  }
  return list;
}

// The records' texts, for readable comparisons.
struct Texts {
  std::wstring name, value, qualifier;
  bool operator==(const Texts& o) const {
    return name == o.name && value == o.value && qualifier == o.qualifier;
  }
};
inline std::ostream& operator<<(std::ostream& os, const Texts& t) {
  return os << "{" << qudtest::Narrow(t.name) << ", " << qudtest::Narrow(t.value) << ", "
            << qudtest::Narrow(t.qualifier) << "}";
}
inline Texts TextsOf(const _UD_RECORD& r) { return {r.szName, r.szValue, r.szQualifier}; }
inline std::vector<Texts> TextsOf(const std::vector<_UD_RECORD>& rs, size_t n) {
  std::vector<Texts> out;
  for (size_t i = 0; i < n && i < rs.size(); ++i) out.push_back(TextsOf(rs[i]));
  return out;
}
inline std::vector<Texts> TextsOf(const std::vector<_UD_RECORD>& rs) {
  return TextsOf(rs, rs.size());
}

// The lock file that IUData operations keep beside the record files.
constexpr wchar_t kLockFile[] = L"records.lock";

inline std::wstring RecordPath(const KeyId& id) {
  wchar_t path[512] = {};
  CkGetRecordFilePath(id.data(), 16, path);
  return path;
}

inline Bytes Decipher(const KeyBlock& key, Bytes data) {
  EXPECT_EQ(0, CkDecryptData(key.data(), data.data(), data.data(),
                             static_cast<unsigned long>(data.size())));
  return data;
}
inline Bytes Encipher(const KeyBlock& key, Bytes data) {
  EXPECT_EQ(0, CkEncryptData(key.data(), data.data(), data.data(),
                             static_cast<unsigned long>(data.size())));
  return data;
}

inline Bytes Slice(const Bytes& b, size_t offset, size_t len) {
  return Bytes(b.data() + offset, b.data() + offset + len);
}
inline void Splice(Bytes* b, size_t offset, const Bytes& part) {
  std::copy(part.begin(), part.end(), b->data() + offset);
}
inline uint16_t U16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline void PutU16(Bytes* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(Bytes* b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Changes the plain text of an enciphered part of a file's bytes in place.
template <typename Edit>
void EditEnciphered(Bytes* file, size_t offset, size_t len, const KeyBlock& key, Edit edit) {
  Bytes plain = Decipher(key, Slice(*file, offset, len));
  edit(&plain);
  Splice(file, offset, Encipher(key, plain));
}

// The names of the files in a folder, sorted.
inline std::vector<std::wstring> FilesIn(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  const qud::UniqueFind h(FindFirstFileW((dir + L"\\*").c_str(), &fd));
  if (!h) return names;
  do {
    const std::wstring name = fd.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h.Get(), &fd));
  std::sort(names.begin(), names.end());  // whatever order the folder keeps
  return names;
}

// A fresh record folder per test: Corekit names the files inside it.
class RecordDirTest : public ::testing::Test {
 protected:
  qudtest::TempDir dir_;
  qudtest::ScopedEnv env_{L"QUIX_RECORD_DIR", dir_.Path()};
  const KeyId id_ = MakeKeyId(0x10);
  const KeyId other_ = MakeKeyId(0x80);
};

}  // namespace rectest
