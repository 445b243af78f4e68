// Single system calls (and the agent components' calls) that the operations
// and their floors are made of, each timed alone, so that a gap between an
// operation and its floor can be put down to the calls it makes beyond it.
#include <aclapi.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BenchGroup.h"
#include "Corekit.h"
#include "Lodestore.h"
#include "common/Win32Owners.h"
#include "policyarea/PolicyArea.h"
#include "policyarea/PolicyAreaFormat.h"
#include "records/RecordFormat.h"

namespace qudbench {

namespace {

namespace pa = qud::policyarea;
namespace rf = qud::records;

const unsigned char kKey[rf::kKeyBlockSize] = {};
const wchar_t kGuid[] = L"{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
// The records of the 512-entry map: 1 MiB from the user map's region.
constexpr size_t kUserMapRegion = 0x1100000;
constexpr size_t kRecordsOf512 = 512 * pa::kRecordSize;
constexpr size_t kPage = 4096;

// Iterate is a chain in which steps leave files and handles for later ones, so their order
// matters. path_ exists from SetUp on; newPath_ is written and then used up twice, by the move and
// by the replacement. Handles that a row only uses are opened outside its timed call, and their
// closing is not timed either.
class CallGroup : public BenchGroup {
 public:
  CallGroup(BenchTable& table, const std::wstring& dir)
      : table_(table),
        path_(dir + L"\\calls.bin"),
        newPath_(dir + L"\\calls.bin.new"),
        lockPath_(dir + L"\\calls.lock"),
        bytes_(rf::kFileSize) {
    // Rows print in this order, not in the order they run: getSecurity_ is listed after replace_
    // but timed right after the read, while that file is still open.
    table.AddSection("single calls, for reading the gaps (no floor)");
    openEvent_ = table.Add("OpenEventW + CloseHandle, the area's lock");
    waitSignal_ = table.Add("WaitForSingleObject + SetEvent, the lock free");
    openMapping_ = table.Add("OpenFileMappingW + CloseHandle, the area");
    mapView_ = table.Add("MapViewOfFile + UnmapViewOfFile, 40 MiB");
    mapTouch_ = table.Add("the same, reading 1 MiB (512 records) between");
    openFile_ = table.Add("CreateFileW + CloseHandle, an existing file");
    readFile_ = table.Add("ReadFile, 41,344 bytes");
    cipherSmall_ = table.Add("CkDecryptData, 16 bytes");
    cipherLarge_ = table.Add("CkDecryptData, 40,960 bytes");
    writeFile_ = table.Add("CreateFileW (new) + WriteFile 41,344 B");
    flush_ = table.Add("FlushFileBuffers, 41,344 bytes written");
    move_ = table.Add("MoveFileExW, replacing (WRITE_THROUGH)");
    replace_ = table.Add("ReplaceFileW");
    getSecurity_ = table.Add("GetSecurityInfo, access list");
    setSecurity_ = table.Add("SetSecurityInfo, access list");
    lock_ = table.Add("LockFileEx + UnlockFileEx");
    store_ = table.Add("LsSetUserInfo, one value");
    allocate_ = table.Add("new + delete, 4096 zeroed records (6 MiB)");
  }
  std::string Name() const override { return "calls"; }
  bool Records() const override { return true; }
  bool SetUp() override { return WriteNew(path_); }

  bool Iterate() override {
    // Gathered with &=, which does not short-circuit: later calls still run and are timed after a
    // failure, and the iteration answers false in the end.
    bool ok = true;
    {
      HANDLE raw = nullptr;
      ok &= table_.Time(openEvent_, [&raw] {
        raw = OpenEventW(EVENT_ALL_ACCESS, FALSE, kPolicyAreaLockName);
        return raw != nullptr && CloseHandle(raw);
      });
    }
    qud::UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, kPolicyAreaLockName));
    ok &= table_.Time(waitSignal_, [&event] {
      // The wait takes the lock and SetEvent gives it back for whoever comes next. When the wait
      // fails, SetEvent is skipped, so a lock held elsewhere is not released from here.
      return WaitForSingleObject(event.Get(), kPolicyAreaLockTimeoutMs) == WAIT_OBJECT_0 && SetEvent(event.Get());
    });
    ok &= table_.Time(openMapping_, [] {
      HANDLE h = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, kPolicyAreaName);
      return h != nullptr && CloseHandle(h);
    });
    qud::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, kPolicyAreaName));
    ok &= table_.Time(mapView_, [&mapping] {
      void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, pa::kAreaSize);
      return view != nullptr && UnmapViewOfFile(view);
    });
    // Mapping a view does not bring its pages in; the first touch of each does. The gap between
    // this row and mapView_ is therefore the cost of those page faults.
    ok &= table_.Time(mapTouch_, [&mapping] {
      void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, pa::kAreaSize);
      if (view == nullptr) return false;
      // volatile keeps the reads from being optimised away, as their sum is not used.
      const volatile uint8_t* records = static_cast<const uint8_t*>(view) + kUserMapRegion;
      unsigned sum = 0;
      // One byte per page is enough to fault it in: 1 MiB in steps of 4096 makes 256 reads.
      for (size_t i = 0; i < kRecordsOf512; i += kPage) sum += records[i];
      (void)sum;
      return UnmapViewOfFile(view) != FALSE;
    });

    ok &= table_.Time(openFile_, [this] {
      HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      return h != INVALID_HANDLE_VALUE && CloseHandle(h);
    });
    {
      // Share mode 0 keeps others from opening or replacing the file, so this block has to end,
      // and close the handle, before path_ is replaced further down.
      qud::UniqueFile file(CreateFileW(path_.c_str(), GENERIC_READ | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
      // The handle is fresh, so the read starts at offset 0. A second read through it would begin
      // at the end of the file and get 0 bytes.
      ok &= table_.Time(readFile_, [this, &file] {
        DWORD got = 0;
        return ReadFile(file.Get(), bytes_.data(), static_cast<DWORD>(bytes_.size()), &got, nullptr) &&
               got == bytes_.size();
      });
      PACL dacl = nullptr;
      ok &= table_.Time(getSecurity_, [&file, &dacl, this] {
        // Frees the previous iteration's descriptor, within the timed call. It cannot go earlier,
        // because dacl_ points into it and setSecurity_ uses that after this block.
        if (descriptor_ != nullptr) LocalFree(descriptor_);
        descriptor_ = nullptr;
        return GetSecurityInfo(file.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                               nullptr, &descriptor_) == ERROR_SUCCESS;
      });
      dacl_ = dacl;
    }
    // Both cipher rows work in place on the same start of the data area, so the second deciphers
    // bytes that the first has already changed. The writes below take the buffer as it is then;
    // the rows depend on its size, not on its content.
    uint8_t* data = bytes_.data() + rf::kDataAreaOffset;
    ok &= table_.Time(cipherSmall_, [data] { return CkDecryptData(kKey, data, data, rf::kKeyCheckSize) == 0; });
    ok &= table_.Time(cipherLarge_, [data] { return CkDecryptData(kKey, data, data, rf::kDataAreaSize) == 0; });

    {
      // Declared outside the timed call so that the flush and the access list act on the file just
      // written. It closes at the end of the block, which the move needs, since the file is opened
      // with share mode 0.
      qud::UniqueFile fresh;
      ok &= table_.Time(writeFile_, [this, &fresh] {
        // SetSecurityInfo needs WRITE_DAC to store an access list, and GENERIC_WRITE does not
        // include it.
        fresh = qud::UniqueFile(CreateFileW(newPath_.c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        return fresh && WriteFile(fresh.Get(), bytes_.data(), static_cast<DWORD>(bytes_.size()), &written, nullptr) &&
               written == bytes_.size();
      });
      ok &= table_.Time(flush_, [&fresh] { return FlushFileBuffers(fresh.Get()) != FALSE; });
      ok &= table_.Time(setSecurity_, [&fresh, this] {
        return SetSecurityInfo(fresh.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl_,
                               nullptr) == ERROR_SUCCESS;
      });
    }
    ok &= table_.Time(move_, [this] {
      return MoveFileExW(newPath_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    });
    // The move used up newPath_, so ReplaceFileW gets a new one. WriteNew flushes it, which keeps
    // the writing of its data out of the timed call.
    ok &= WriteNew(newPath_);
    ok &= table_.Time(replace_, [this] {
      return ReplaceFileW(path_.c_str(), newPath_.c_str(), nullptr, 0, nullptr, nullptr) != FALSE;
    });

    {
      qud::UniqueFile lockFile(CreateFileW(lockPath_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      ok &= table_.Time(lock_, [&lockFile] {
        // A zeroed OVERLAPPED puts the one-byte range at offset 0. The file may be empty, as a
        // lock may lie beyond its end.
        OVERLAPPED range = {};
        return LockFileEx(lockFile.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range) &&
               UnlockFileEx(lockFile.Get(), 0, 1, 0, &range);
      });
    }
    ok &= table_.Time(store_, [this] {
      // Alternates between 1 and 0, so each call passes a different value from the one before,
      // both of 12 characters.
      next_ ^= 1;
      return LsSetUserInfo(kGuid, L"UserName", next_ ? L"Ada Lovelace" : L"Ada King-Noe") != 0;
    });
    ok &= table_.Time(allocate_, [] {
      // With nothrow a failed allocation gives null and a false result instead of an exception.
      // The array is deleted when the lambda returns, so its release is timed too.
      std::unique_ptr<_UD_RECORD[]> records(new (std::nothrow) _UD_RECORD[rf::kMaxRecords]());
      return records != nullptr;
    });
    return ok;
  }

  ~CallGroup() override {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }

 private:
  // Writes all of bytes_ over any existing file and closes it on return, so that the exclusive
  // opens that follow can succeed. A short write counts as failure.
  bool WriteNew(const std::wstring& path) {
    qud::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
    DWORD written = 0;
    return file && WriteFile(file.Get(), bytes_.data(), static_cast<DWORD>(bytes_.size()), &written, nullptr) &&
           written == bytes_.size() && FlushFileBuffers(file.Get());
  }

  BenchTable& table_;
  std::wstring path_, newPath_, lockPath_;
  std::vector<uint8_t> bytes_;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PACL dacl_ = nullptr;
  int next_ = 0;
  size_t openEvent_, waitSignal_, openMapping_, mapView_, mapTouch_, openFile_, readFile_, cipherSmall_, cipherLarge_,
      writeFile_, flush_, move_, replace_, getSecurity_, setSecurity_, lock_, store_, allocate_;
};

}  // namespace

// The group keeps a reference to table, which must outlive it; dir is only read while the paths
// are built.
void AddCallGroup(BenchTable& table, const std::wstring& dir, Groups* groups) {
  groups->push_back(std::make_unique<CallGroup>(table, dir));
}

}  // namespace qudbench
