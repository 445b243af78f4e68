#include "StoreCalls.h"

#include <windows.h>

#include <string>
#include <vector>

#include "StoreJournal.h"
#include "StoreScript.h"
#include "common/Win32Owners.h"

namespace lodestore {
namespace {

// An environment setting; empty when unset.
std::wstring Setting(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(name, &value[0], static_cast<DWORD>(value.size()));
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n is the size needed, terminator included
  }
}

void AppendToJournal(const std::wstring& path, const std::string& line) {
  // Append-only access: each line lands whole at the end of the file, also
  // when several threads or processes journal at once.
  qud::UniqueFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The whole script file; empty when it cannot be read.
std::string ReadScript(const std::wstring& path) {
  qud::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
    bytes.append(chunk, got);
  }
  return bytes;
}

std::string Format(const Arg& arg) {
  switch (arg.kind) {
    case Arg::kText: return journal::Text(static_cast<const wchar_t*>(arg.pointer));
    case Arg::kInt: return journal::Int(arg.number);
    case Arg::kPointer: break;
  }
  return journal::Pointer(arg.pointer);
}

}  // namespace

bool BeginCall(int ordinal, const char* name, std::initializer_list<Arg> args, int* answer) {
  const std::wstring journalPath = Setting(L"QUIX_STORE_JOURNAL");
  if (!journalPath.empty()) {
    std::vector<std::string> fields;
    for (const Arg& a : args) fields.push_back(Format(a));
    AppendToJournal(journalPath, journal::Line(ordinal, name, fields));
  }
  const std::wstring scriptPath = Setting(L"QUIX_STORE_SCRIPT");
  return !scriptPath.empty() && script::Find(ReadScript(scriptPath), ordinal, answer);
}

}  // namespace lodestore
