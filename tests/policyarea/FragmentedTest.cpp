// Area operations in a process whose address space has hundreds of MiB free
// but no free range of 40 MiB: the whole view cannot be mapped, and every
// operation still gives what it gives in a process that can map it, and
// leaves no view and no handle behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "AreaTestSupport.h"
#include "NamedValuesFixture.h"
#include "QuixUserData.h"
#include "ResultCheck.h"
#include "TestSupport.h"
#include "policyarea/Policy.h"
#include "policyarea/PolicyArea.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;
const wchar_t kGuid[] = L"{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

// Reserves the whole free address space in pieces, then releases every
// other large piece: half of the large pieces' space is free again, in
// ranges of one piece each. Everything is released on destruction.
class FragmentedAddressSpace {
 public:
  FragmentedAddressSpace() {
    std::vector<void*> large;
    Reserve(kLargePiece, &large);
    // What is left between the large pieces stays taken.
    for (size_t piece : {size_t{1} * kMiB, size_t{64} * 1024}) Reserve(piece, &held_);
    for (size_t i = 0; i < large.size(); ++i) {
      if (i % 2 == 0) {
        VirtualFree(large[i], 0, MEM_RELEASE);
        freed_ += kLargePiece;
      } else {
        held_.push_back(large[i]);
      }
    }
  }
  ~FragmentedAddressSpace() {
    for (void* p : held_) VirtualFree(p, 0, MEM_RELEASE);
  }
  FragmentedAddressSpace(const FragmentedAddressSpace&) = delete;
  FragmentedAddressSpace& operator=(const FragmentedAddressSpace&) = delete;
  size_t FreedBytes() const { return freed_; }

 private:
  static constexpr size_t kLargePiece = 16 * kMiB;
  static void Reserve(size_t piece, std::vector<void*>* into) {
    for (;;) {
      void* p = VirtualAlloc(nullptr, piece, MEM_RESERVE, PAGE_NOACCESS);
      if (p == nullptr) return;
      into->push_back(p);
    }
  }
  std::vector<void*> held_;
  size_t freed_ = 0;
};

// The allocation bases of every mapped view of the process.
std::set<uintptr_t> MappedViews() {
  std::set<uintptr_t> bases;
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  auto at = reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress);
  const auto end = reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress);
  MEMORY_BASIC_INFORMATION region = {};
  while (at < end && VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == sizeof region) {
    if (region.Type == MEM_MAPPED) bases.insert(reinterpret_cast<uintptr_t>(region.AllocationBase));
    at = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
  }
  return bases;
}

// Whether a view of the whole area can be mapped in this process now, and
// why not.
DWORD WholeViewError() {
  const qud::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, kPolicyAreaName));
  if (!mapping) return GetLastError();
  const qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, CPolicyArea::kViewSize));
  return view ? 0 : GetLastError();
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string Text(const std::wstring& text) { return qudtest::Narrow(text); }

std::string MapText(const PolicyMap& map) {
  std::string text = std::to_string(map.size()) + ":";
  for (const auto& entry : map) text += Text(entry.first) + "=" + Text(entry.second) + ";";
  return text;
}

_LS_USER_INFO SampleRecord() {
  _LS_USER_INFO record = {};
  wcscpy(record.UserGUID, kGuid);
  wcscpy(record.UserName, L"Ada Lovelace");
  wcscpy(record.UserPwd, L"secret");
  record.AuthenMode = -5;
  record.UserLogonStatus = 1;
  wcscpy(record.ScanPos, L"C:\\Users\\ada");
  record.OfflineTime = 3600;
  wcscpy(record.QuixPin, L"1234");
  record.SecurityTime = 30;
  return record;
}

std::string RecordText(const _LS_USER_INFO& r) {
  return Text(r.UserGUID) + "|" + Text(r.UserName) + "|" + Text(r.UserPwd) + "|" + std::to_string(r.AuthenMode) +
         "|" + std::to_string(r.UserLogonStatus) + "|" + Text(r.ScanPos) + "|" + std::to_string(r.OfflineTime) + "|" +
         Text(r.QuixPin) + "|" + std::to_string(r.SecurityTime) + "|" + Text(r.LogonTime);
}

_ACN_POLICY_TYPE Type(int value) { return static_cast<_ACN_POLICY_TYPE>(value); }
_ACN_POLICY_STATUS Status(int value) { return static_cast<_ACN_POLICY_STATUS>(value); }

// One operation of the scenario: its observable outcome as text.
struct Operation {
  const char* name;
  std::string (*run)();
};

// The item map (slot 2, inside the area's first block), a map in a small
// slot beyond it (type 322, slot 8 at 0x10800), 512 long entries in a large
// slot (type 115 at 0x100000), the user map, and the failures of the checks.
const Operation kOperations[] = {
    {"UpdateUserInfo",
     [] {
       _LS_USER_INFO record = SampleRecord();
       return std::to_string(CUserData::UpdateUserInfo(&record));
     }},
    {"GetUserInfo",
     [] {
       _LS_USER_INFO record = {};
       wcscpy(record.LogonTime, L"kept");  // not published: stays as the caller had it
       const int result = CUserData::GetUserInfo(L"{6f9619ff-8b86-d011-b42d-00c04fc964ff}", &record);
       return std::to_string(result) + " " + RecordText(record);
     }},
    {"GetValue",
     [] {
       wchar_t value[512] = {};
       const int result = CUserData::GetValue(L"UserName", value, kGuid);
       return std::to_string(result) + " " + Text(value);
     }},
    {"SetValue",
     [] { return std::to_string(CUserData::SetValue(L"UserName", L"Ada King-Noel", kGuid)); }},
    {"GetValue after SetValue",
     [] {
       wchar_t value[512] = {};
       unsigned long mode = 0;
       const int number = CUserData::GetValue(L"AuthenMode", &mode, kGuid);
       const int result = CUserData::GetValue(L"UserName", value, kGuid);
       return std::to_string(result) + " " + Text(value) + " " + std::to_string(number) + " " + std::to_string(mode);
     }},
    {"SetValue of a key the map lacks",
     [] { return std::to_string(CUserData::SetValue(L"NoSuchKey", L"x", kGuid)); }},
    {"GetPolicyItemList",
     [] {
       const PolicyMap items{{L"Camera", L"7"}, {L"Network", L"3"}, {L"Printer", L"3"}, {L"Usb", L"5"}};
       const uint32_t set = MoSetPolicy(Type(318), Status(0), &items);
       std::list<std::wstring> list{L"before"};
       const int result = CUserData::GetPolicyItemList(kGuid, 3, list);
       std::string text = Hex(set) + " " + std::to_string(result);
       for (const auto& item : list) text += " " + Text(item);
       return text;
     }},
    {"MoSetPolicy/MoGetPolicy, small slot beyond the first block",
     [] {
       const PolicyMap map = areatest::MakeMap(4, L"Small", 20, 30);
       const uint32_t set = MoSetPolicy(Type(322), Status(0), &map);
       PolicyMap read;
       const uint32_t get = MoGetPolicy(Type(322), Status(0), &read);
       return Hex(set) + " " + Hex(get) + " " + std::to_string(read == map) + " " + MapText(read).substr(0, 80);
     }},
    {"MoSetPolicy/MoGetPolicy, 512 entries of 511/511",
     [] {
       const PolicyMap map = areatest::MakeMap(512, L"Large", 511, 511);
       const uint32_t set = MoSetPolicy(Type(115), Status(0), &map);
       PolicyMap read;
       const uint32_t get = MoGetPolicy(Type(115), Status(0), &read);
       return Hex(set) + " " + Hex(get) + " " + std::to_string(read.size()) + " " + std::to_string(read == map);
     }},
    {"MoSetPolicy, too many entries",
     [] {
       const PolicyMap map = areatest::MakeMap(5, L"Over", 8, 8);
       return Hex(MoSetPolicy(Type(322), Status(0), &map));
     }},
    {"MoGetPolicy, status 1 and a type without slot",
     [] {
       PolicyMap read;
       return Hex(MoGetPolicy(Type(165), Status(1), &read)) + " " + Hex(MoGetPolicy(Type(166), Status(0), &read)) +
              " " + std::to_string(read.size());
     }},
};

class FragmentedProcess : public qudtest::StoreTest {
 protected:
  void SetUp() override {
    qudtest::StoreTest::SetUp();
    ASSERT_RESULT(0u, owner_.Create());
  }
  // Runs every operation; with checkLeaks, also that none leaves a handle
  // or a view behind.
  std::vector<std::string> RunAll(bool checkLeaks) {
    std::vector<std::string> outcomes;
    for (const Operation& op : kOperations) {
      const long handles = qudtest::CountProcessHandles();
      const std::set<uintptr_t> views = MappedViews();
      outcomes.push_back(std::string(op.name) + ": " + op.run());
      if (checkLeaks) {
        EXPECT_EQ(handles, qudtest::CountProcessHandles()) << op.name;
        EXPECT_EQ(views, MappedViews()) << op.name;
      }
    }
    return outcomes;
  }

  qudtest::IdentityArea identity_{qudtest::IdentityFields{}};  // work mode 0: values from the user map
  CPolicyArea owner_;
};

TEST_F(FragmentedProcess, EveryOperationGivesWhatItGivesWithTheWholeView) {
  // A first round loads what the first calls load (the store, the log).
  RunAll(/*checkLeaks=*/false);
  const std::vector<std::string> whole = RunAll(/*checkLeaks=*/true);
  // The reference run itself works: these are results, not failures.
  ASSERT_EQ(whole.size(), std::size(kOperations));
  EXPECT_EQ("UpdateUserInfo: 1", whole[0]);
  EXPECT_EQ("GetUserInfo: 1 " + Text(kGuid) + "|Ada Lovelace|secret|-5|1|C:\\Users\\ada|3600|1234|30|kept", whole[1]);
  EXPECT_EQ("GetValue: 1 Ada Lovelace", whole[2]);
  EXPECT_EQ("SetValue: 1", whole[3]);
  EXPECT_EQ("GetValue after SetValue: 1 Ada King-Noel 1 4294967291", whole[4]);
  EXPECT_EQ("SetValue of a key the map lacks: 0", whole[5]);
  EXPECT_EQ("GetPolicyItemList: 0x00000000 1 before Network Printer", whole[6]);
  EXPECT_EQ(0u, whole[7].find("MoSetPolicy/MoGetPolicy, small slot beyond the first block: 0x00000000 0x00000000 1 4:"));
  EXPECT_EQ("MoSetPolicy/MoGetPolicy, 512 entries of 511/511: 0x00000000 0x00000000 512 1", whole[8]);
  EXPECT_EQ("MoSetPolicy, too many entries: 0xC31A0003", whole[9]);
  EXPECT_EQ("MoGetPolicy, status 1 and a type without slot: 0xC31A0005 0xC31A0004 0", whole[10]);

  std::vector<std::string> fragmented;
  {
    FragmentedAddressSpace space;
    // Hundreds of MiB free, but no range the whole view fits in.
    EXPECT_GE(space.FreedBytes(), 200 * kMiB);
    ASSERT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), WholeViewError());
    fragmented = RunAll(/*checkLeaks=*/true);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), WholeViewError());
  }
  EXPECT_EQ(whole, fragmented);
  // The lock is free again, and the record of its holder zero.
  EXPECT_EQ(0u, MoProbeAreaLock(0));
  AreaHolder holder{};
  ASSERT_EQ(0u, MoReadAreaHolder(&holder));
  EXPECT_EQ(HolderLiveness::kNone, holder.liveness);
}

}  // namespace
