/*
 * Prepares the process-wide state that the benchmark runs in and takes it down again. The
 * constructor checks that both area names are free, makes a folder, points environment variables
 * into it, and creates the policy area and then the identity area. A failed check or creation of
 * these puts its reason in problem_ and ends the work there, so Problem() has to be read before
 * the world is used. The destructor goes in reverse order, with ownsArea_ and folder_ telling it
 * how far the constructor came.
 */
#include "BenchWorld.h"

#include <cstring>

#include "policyarea/PolicyArea.h"

namespace qudbench {

namespace {

const uint8_t kIdentity[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

bool NamedMappingExists(const wchar_t* name) {
  qud::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, /*bInheritHandle=*/FALSE, name));
  // Access denied means that the name exists but may not be opened, so it counts as in use.
  return static_cast<bool>(mapping) || GetLastError() == ERROR_ACCESS_DENIED;
}

void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    // The search holds the directory open and has to end before RemoveDirectoryW, which also needs
    // the directory empty.
    FindClose(search);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

// An environment variable set for the life of the world, then restored.
class BenchWorld::Setting {
 public:
  Setting(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(name, old, MAX_PATH);
    had_ = n > 0 && n < MAX_PATH;
    if (had_) old_ = old;
    SetEnvironmentVariableW(name, value.c_str());
  }
  // A null value deletes the variable, which puts back the state of one that did not exist before.
  ~Setting() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

BenchWorld::BenchWorld() {
  if (NamedMappingExists(kPolicyAreaName) || NamedMappingExists(quixud::kIdentityAreaName)) {
    problem_ = L"the fixed area names are in use (is a quixud host running?): the benchmark needs them free";
    return;
  }
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  folder_ = std::wstring(temp) + L"quixud-bench-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount());
  if (!CreateDirectoryW(folder_.c_str(), nullptr)) {
    problem_ = L"cannot create the folder " + folder_;
    // An empty folder_ keeps the destructor from removing a folder that this object did not make.
    folder_.clear();
    return;
  }
  settings_.push_back(std::make_unique<Setting>(L"QUIX_STORE_DIR", Sub(L"store")));
  settings_.push_back(std::make_unique<Setting>(L"QUIX_INSTALL_DIR", Sub(L"install")));
  // Sub makes one level at a time, so install has to exist before Data and Key are made inside it.
  Sub(L"install\\Data");
  settings_.push_back(std::make_unique<Setting>(L"QUIX_KEY_DIR", Sub(L"install\\Key")));
  recordDir_ = Sub(L"records");
  settings_.push_back(std::make_unique<Setting>(L"QUIX_RECORD_DIR", recordDir_));

  const uint32_t created = ProcessPolicyArea().Create();
  if (created != 0) {
    problem_ = L"CPolicyArea::Create failed: " + std::to_wstring(created);
    return;
  }
  // Set only after Create succeeded, so that the destructor does not close an area that was never
  // created here.
  ownsArea_ = true;
  quixud::IdentityFields fields;
  std::memcpy(fields.id, kIdentity, sizeof kIdentity);
  fields.idLength = sizeof kIdentity;
  fields.status = quixud::kStatusIdentityPresent;
  fields.workMode = 0;
  if (const uint32_t published = identity_.Create(fields); published != 0) {
    problem_ = L"the identity area cannot be created: " + std::to_wstring(published);
  }
}

BenchWorld::~BenchWorld() {
  identity_.Release();
  if (ownsArea_) ProcessPolicyArea().Close();
  settings_.clear();
  if (!folder_.empty()) RemoveTree(folder_);
}

std::wstring BenchWorld::Sub(const wchar_t* name) {
  const std::wstring path = folder_ + L"\\" + name;
  CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

}  // namespace qudbench
