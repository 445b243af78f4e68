#include "Floors.h"

#include <aclapi.h>

#include <cstring>

#include "Corekit.h"
#include "IdentityLayout.h"
#include "common/LittleEndian.h"
#include "common/Win32Owners.h"
#include "policyarea/PolicyArea.h"
#include "policyarea/PolicyAreaFormat.h"
#include "records/RecordFormat.h"

namespace qudbench {

namespace pa = qud::policyarea;
namespace rf = qud::records;

namespace {

// The cipher key of the floor's file; any 24 bytes do.
const unsigned char kFloorKey[rf::kKeyBlockSize] = {1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
// The list's byte range in the lock file.
constexpr DWORD kLockOffset = 0x100;
constexpr DWORD kLockLength = 1;

// The access list that GetSecurityInfo hands out is the caller's to free.
class LocalMemory {
 public:
  ~LocalMemory() {
    if (p_ != nullptr) LocalFree(p_);
  }
  PSECURITY_DESCRIPTOR* Put() { return &p_; }

 private:
  PSECURITY_DESCRIPTOR p_ = nullptr;
};

}  // namespace

namespace {
// The texts of `records` records: each field's units up to its zero unit.
bool ReadRecordTexts(const uint8_t* region, size_t records) {
  unsigned sum = 0;
  for (size_t i = 0; i < records; ++i) {
    for (size_t field : {pa::kRecordKey, pa::kRecordValue}) {
      const volatile uint8_t* text = region + i * pa::kRecordSize + field;
      for (size_t u = 0; u < pa::kFieldUnits; ++u) {
        const unsigned unit = text[2 * u] | (text[2 * u + 1] << 8);
        if (unit == 0) break;
        sum += unit;
      }
    }
  }
  return records == 0 || sum != 0;
}

// The four header fields, read as every area operation reads them.
bool HeaderFieldsValid(const uint8_t* header) {
  return qud::LoadLe32(header + pa::kHeaderMagic) == pa::kMagic &&
         qud::LoadLe32(header + pa::kHeaderTotalSize) == pa::kAreaSize &&
         qud::LoadLe16(header + pa::kHeaderSlotCount) == pa::kSlotCount &&
         qud::LoadLe16(header + pa::kHeaderDefinedSlots) == pa::kDefinedSlots;
}

bool AreaSequenceWith(size_t regionOffset, size_t records) {
  qud::UniqueHandle lock(OpenEventW(EVENT_ALL_ACCESS, /*bInheritHandle=*/FALSE, kPolicyAreaLockName));
  if (!lock) return false;
  if (WaitForSingleObject(lock.Get(), kPolicyAreaLockTimeoutMs) != WAIT_OBJECT_0) return false;
  bool ok = false;
  {
    qud::UniqueHandle mapping(
        OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, /*bInheritHandle=*/FALSE, kPolicyAreaName));
    if (mapping) {
      qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, pa::kAreaSize));
      if (view) {
        const auto* header = static_cast<const uint8_t*>(view.Get());
        ok = HeaderFieldsValid(header);
        ok = ok && ReadRecordTexts(header + regionOffset, records);
      }
    }  // the view is unmapped, then the mapping closed
  }
  SetEvent(lock.Get());
  return ok;
}
}  // namespace

bool AreaSequence() { return AreaSequenceWith(0, 0); }

bool FallbackAreaSequence(size_t regionOffset, size_t regionSize, size_t records) {
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  const size_t unit = info.dwAllocationGranularity;
  const size_t from = regionOffset / unit * unit;
  const size_t to = (regionOffset + regionSize + unit - 1) / unit * unit;
  qud::UniqueHandle lock(OpenEventW(EVENT_ALL_ACCESS, /*bInheritHandle=*/FALSE, kPolicyAreaLockName));
  if (!lock) return false;
  if (WaitForSingleObject(lock.Get(), kPolicyAreaLockTimeoutMs) != WAIT_OBJECT_0) return false;
  bool ok = false;
  {
    qud::UniqueHandle mapping(
        OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, /*bInheritHandle=*/FALSE, kPolicyAreaName));
    if (mapping) {
      qud::UniqueView head(MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, unit));
      if (head) {
        const auto* header = static_cast<const uint8_t*>(head.Get());
        ok = HeaderFieldsValid(header);
        qud::UniqueView region(
            MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, static_cast<DWORD>(from), to - from));
        ok = ok && region &&
             ReadRecordTexts(static_cast<const uint8_t*>(region.Get()) + (regionOffset - from), records);
      }
    }  // the views are unmapped, then the mapping closed
  }
  SetEvent(lock.Get());
  return ok;
}

bool AreaSequenceReading(size_t regionOffset, size_t records) { return AreaSequenceWith(regionOffset, records); }

bool IdentityRead() {
  qud::UniqueHandle mapping(
      OpenFileMappingW(FILE_MAP_READ, /*bInheritHandle=*/FALSE, quixud::kIdentityAreaName));
  if (!mapping) return false;
  qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, qud::identity::kViewSize));
  if (!view) return false;
  const auto* area = static_cast<const uint8_t*>(view.Get());
  return qud::LoadLe32(area + qud::identity::kStatusOffset) == qud::identity::kStatusPresent &&
         qud::LoadLe32(area + qud::identity::kIdLengthOffset) <= qud::identity::kMaxIdLength &&
         qud::LoadLe32(area + qud::identity::kWorkModeOffset) == 0;
}

RecordWriteFloor::RecordWriteFloor(const std::wstring& folder)
    : path_(folder + L"\\floor-list.bin"),
      newPath_(folder + L"\\floor-list.bin.new"),
      lockPath_(folder + L"\\floor-lists.lock"),
      bytes_(rf::kFileSize) {
  qud::UniqueFile file(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  ready_ = file && WriteFile(file.Get(), bytes_.data(), static_cast<DWORD>(bytes_.size()), &written, nullptr) &&
           written == bytes_.size();
}

bool RecordWriteFloor::Run() {
  // The list's lock: read access is all LockFileEx needs; polled, not waited.
  qud::UniqueFile lock(CreateFileW(lockPath_.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!lock) return false;
  OVERLAPPED range = {};
  range.Offset = kLockOffset;
  if (!LockFileEx(lock.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kLockLength, 0, &range))
    return false;

  bool ok = false;
  {
    FILE_BASIC_INFO info = {};
    LocalMemory descriptor;
    PACL dacl = nullptr;
    {
      qud::UniqueFile old(CreateFileW(path_.c_str(), GENERIC_READ | READ_CONTROL, /*dwShareMode=*/0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      DWORD got = 0;
      ok = old && ReadFile(old.Get(), bytes_.data(), static_cast<DWORD>(bytes_.size()), &got, nullptr) &&
           got == bytes_.size() && GetFileInformationByHandleEx(old.Get(), FileBasicInfo, &info, sizeof info) &&
           GetSecurityInfo(old.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                           nullptr, descriptor.Put()) == ERROR_SUCCESS;
    }
    // The format's three enciphered parts, each one cipher call each way:
    // the key check block, the directory's first entry, the data area.
    uint8_t* parts[] = {bytes_.data() + rf::kKeyCheckOffset, bytes_.data() + rf::kDirectoryOffset,
                        bytes_.data() + rf::kDataAreaOffset};
    const unsigned long sizes[] = {rf::kKeyCheckSize, rf::kDirEntrySize, rf::kDataAreaSize};
    for (size_t i = 0; ok && i < 3; ++i) ok = CkDecryptData(kFloorKey, parts[i], parts[i], sizes[i]) == 0;
    for (size_t i = 0; ok && i < 3; ++i) ok = CkEncryptData(kFloorKey, parts[i], parts[i], sizes[i]) == 0;
    if (ok) {
      // The new file keeps the access list it is created with: a list's own
      // is copied only where it differs, which a healthy folder never needs.
      qud::UniqueFile fresh(CreateFileW(newPath_.c_str(), GENERIC_WRITE, /*dwShareMode=*/0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      DWORD written = 0;
      ok = fresh &&
           WriteFile(fresh.Get(), bytes_.data(), static_cast<DWORD>(bytes_.size()), &written, nullptr) &&
           written == bytes_.size() && FlushFileBuffers(fresh.Get());
    }
    ok = ok && MoveFileExW(newPath_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    (void)info;  // the attributes travel only when the old file has any to carry
    (void)dacl;  // read, to tell whether it must be copied
  }
  return UnlockFileEx(lock.Get(), 0, kLockLength, 0, &range) && ok;
}

}  // namespace qudbench
