#include "TestSupport.h"

#include <winternl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace qudtest {

std::wstring BinDir() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path);
  return p.substr(0, p.find_last_of(L'\\'));
}

static void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  const qud::UniqueFind h(FindFirstFileW((dir + L"\\*").c_str(), &fd));
  if (h) {
    do {
      std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring full = dir + L"\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(h.Get(), &fd));
  }
  RemoveDirectoryW(dir.c_str());
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  wchar_t name[64];
  swprintf(name, 64, L"qudtest-%lu-%u-%lu", GetCurrentProcessId(), counter++, GetTickCount());
  path_ = std::wstring(base) + name;
  CreateDirectoryW(path_.c_str(), nullptr);
}

TempDir::~TempDir() { RemoveTree(path_); }

ScopedEnv::ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  if (n > 0 && n < 32768) {
    had_ = true;
    old_.assign(buf, n);
  }
  SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

ChildProcess::ChildProcess(const std::wstring& commandLine, const ChildStdio* stdio) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  if (stdio != nullptr) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = stdio->input;
    si.hStdOutput = stdio->output;
    si.hStdError = stdio->error;
  }
  PROCESS_INFORMATION pi = {};
  std::wstring cmd = commandLine;
  if (CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, /*bInheritHandles=*/stdio != nullptr ? TRUE : FALSE,
                     0, nullptr, nullptr, &si, &pi)) {
    const qud::UniqueHandle thread(pi.hThread);
    process_.Reset(pi.hProcess);
  }
}

ChildProcess::~ChildProcess() {
  if (process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) Kill();
}

long ChildProcess::Wait(DWORD timeoutMs) {
  if (!process_) return -1;
  if (WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_.Get(), &code);
  return static_cast<long>(code);
}

void ChildProcess::Kill() {
  if (process_) {
    TerminateProcess(process_.Get(), 99);
    WaitForSingleObject(process_.Get(), 10000);
  }
}

long RunAndWait(const std::wstring& commandLine, DWORD timeoutMs) {
  ChildProcess child(commandLine);
  return child.Wait(timeoutMs);
}

std::vector<uint8_t> ReadFileBytes(const std::wstring& path) {
  std::vector<uint8_t> out;
  const qud::UniqueFile h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return out;
  DWORD size = GetFileSize(h.Get(), nullptr);
  out.resize(size);
  DWORD got = 0;
  if (size > 0) ReadFile(h.Get(), out.data(), size, &got, nullptr);
  out.resize(got);
  return out;
}

bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  const qud::UniqueFile h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  DWORD wrote = 0;
  BOOL ok = bytes.empty() ||
            WriteFile(h.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  return ok && wrote == bytes.size();
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {
// The system handle table, as NtQuerySystemInformation class 16 returns it.
struct HandleEntry {
  ULONG ProcessId;
  UCHAR ObjectTypeNumber;
  UCHAR Flags;
  USHORT Handle;
  PVOID Object;
  ACCESS_MASK GrantedAccess;
};
struct HandleTable {
  ULONG Count;
  HandleEntry Entries[1];
};
typedef LONG(NTAPI* QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);
}  // namespace

long CountProcessHandles() {
  auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  std::vector<uint8_t> buf(1 << 20);
  for (int attempt = 0; attempt < 8; ++attempt) {
    ULONG needed = 0;
    LONG status = query(16 /*SystemHandleInformation*/, buf.data(), static_cast<ULONG>(buf.size()),
                        &needed);
    if (status == 0) {
      const auto* table = reinterpret_cast<const HandleTable*>(buf.data());
      long n = 0;
      const DWORD self = GetCurrentProcessId();
      for (ULONG i = 0; i < table->Count; ++i) {
        if (table->Entries[i].ProcessId == self) ++n;
      }
      return n;
    }
    buf.resize(buf.size() * 4);
  }
  return -1;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

int EnvCount(const wchar_t* name, int fallback) {
  wchar_t text[32] = {};
  const DWORD n = GetEnvironmentVariableW(name, text, 32);
  if (n == 0 || n >= 32) return fallback;
  const int value = _wtoi(text);
  return value > 0 ? value : fallback;
}

}  // namespace qudtest
