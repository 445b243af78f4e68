// The operations that go through the policy area: the user map's readers
// and writer at 16, 128 and 512 entries, and the policy item list.
#include <list>
#include <string>

#include "BenchGroup.h"
#include "Floors.h"
#include "Lodestore.h"
#include "common/Win32Owners.h"
#include "policyarea/Policy.h"
#include "policyarea/PolicyArea.h"

namespace qudbench {

namespace {

const wchar_t kGuid[] = L"{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
// The store's profile writes skip a value that does not change, so every
// write of the floor's store call and of SetValue alternates between these.
const wchar_t* const kNames[2] = {L"Ada Lovelace", L"Ada King-Noe"};
// The data regions of the user map (type 165) and the item map (type 318).
constexpr size_t kUserMapRegion = 0x1100000;
constexpr size_t kUserMapRegionSize = 512 * 2048;
constexpr size_t kItemMapRegion = 0x4800;

// The user map as the agent publishes it: the 16 fields of the user's
// record, and, for the larger maps, further keys that readers pass over.
PolicyMap UserMap(size_t entries) {
  PolicyMap map{{L"UserGUID", kGuid},        {L"UserName", kNames[0]},   {L"UserPwd", L"secret"},
                {L"AuthenMode", L"2"},       {L"UserLogonStatus", L"1"}, {L"ScanPos", L"C:\\Users\\ada"},
                {L"ScanFinished", L"1"},     {L"OfflineSys", L"0"},      {L"OfflineTime", L"3600"},
                {L"OfflineSpent", L"120"},   {L"TrayMenuLog", L"0"},     {L"Smartcard", L"1"},
                {L"QuixPin", L"1234"},       {L"RoleSecurity", L"3"},    {L"SecurityTime", L"30"},
                {L"LogonTime", L"2024/01/05-13:07:09"}};
  for (size_t i = map.size(); i < entries; ++i) {
    map.emplace(L"Extra" + std::to_wstring(10000 + i), L"value of extra key " + std::to_wstring(i));
  }
  return map;
}

// Reserves the whole free address space in pieces and releases every other
// large piece: hundreds of MiB free, but no range of 40 MiB. Release()
// gives everything back.
class Fragmenter {
 public:
  ~Fragmenter() { Release(); }
  bool Fragment() {
    std::vector<void*> large;
    Reserve(kLargePiece, &large);
    for (size_t piece : {size_t{1} << 20, size_t{1} << 16}) Reserve(piece, &held_);
    for (size_t i = 0; i < large.size(); ++i) {
      if (i % 2 == 0)
        VirtualFree(large[i], 0, MEM_RELEASE);
      else
        held_.push_back(large[i]);
    }
    return large.size() >= 8;
  }
  void Release() {
    for (void* p : held_) VirtualFree(p, 0, MEM_RELEASE);
    held_.clear();
  }

 private:
  static constexpr size_t kLargePiece = size_t{16} << 20;
  static void Reserve(size_t piece, std::vector<void*>* into) {
    for (void* p; (p = VirtualAlloc(nullptr, piece, MEM_RESERVE, PAGE_NOACCESS)) != nullptr;) into->push_back(p);
  }
  std::vector<void*> held_;
};

// The whole area cannot be mapped in this process now.
bool WholeViewFails() {
  qud::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, kPolicyAreaName));
  if (!mapping) return false;
  qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, CPolicyArea::kViewSize));
  return !view && GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
}

class UserMapGroup : public BenchGroup {
 public:
  // fallback: in a process whose address space SetUp fragments, against the
  // fallback path's floors.
  UserMapGroup(BenchTable& table, const Floors& floors, size_t entries, bool fallback = false)
      : table_(table), floors_(LocalFloors(table, floors)), entries_(entries), fallback_(fallback) {
    const std::string n = std::to_string(entries) + " entries";
    const std::string path = fallback ? "fallback path, " : "map path, ";
    table.AddSection(fallback ? "user map of " + n + ", no free range of 40 MiB (fallback path)"
                              : "user map of " + n);
    const size_t area = fallback ? floors_.fallback : floors_.area;
    const size_t identity = fallback ? floors_.fallbackIdentity : floors_.identityArea;
    const size_t store = fallback ? floors_.fallbackStore : floors_.areaStore;
    const size_t reading = fallback ? floors_.fallback : floors_.areaReading;
    getUserInfo_ = table.Add("GetUserInfo, " + path + n, area);
    getValue_ = table.Add("GetValue, " + path + n, identity);
    setValue_ = table.Add("SetValue, existing key, " + (fallback ? path : std::string()) + n, store);
    mapRead_ = table.Add("  of which MoGetPolicy (linked in)", area);
    if (!fallback) {
      table.AddAgainst("GetUserInfo against reading the records", getUserInfo_, floors_.areaReading);
      table.AddAgainst("MoGetPolicy against reading the records", mapRead_, floors_.areaReading);
    }
    const size_t records = entries_;
    const auto areaFloor = [fallback, records] {
      return fallback ? FallbackAreaSequence(kUserMapRegion, kUserMapRegionSize, records) : AreaSequence();
    };
    const auto readingFloor = [fallback, records] {
      return fallback ? FallbackAreaSequence(kUserMapRegion, kUserMapRegionSize, records)
                      : AreaSequenceReading(kUserMapRegion, records);
    };
    steps_ = {
        {area, areaFloor},
        {getUserInfo_,
         [] {
           _LS_USER_INFO record = {};
           return CUserData::GetUserInfo(kGuid, &record) == 1 && record.AuthenMode == 2;
         }},
        {identity, [areaFloor] { return IdentityRead() && areaFloor(); }},
        {getValue_,
         [] {
           wchar_t value[512] = {};
           return CUserData::GetValue(L"UserName", value, kGuid) == 1 && value[0] == L'A';
         }},
        {store, [this, areaFloor] { return areaFloor() && LsSetUserInfo(kGuid, L"UserName", NextName()) != 0; }},
        {setValue_, [this] { return CUserData::SetValue(L"UserName", NextName(), kGuid) == 1; }},
        // The map read that the three operations share, without the user
        // record's own work.
        {area, areaFloor},
        {mapRead_,
         [this] {
           PolicyMap map;
           return MoGetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &map) == 0 &&
                  map.size() == entries_;
         }},
    };
    if (!fallback) {
      // What a reader of the map must read (keeping the pairs' timing).
      steps_.push_back({reading, readingFloor});
      steps_.push_back({reading, readingFloor});
    }
  }
  std::string Name() const override { return (fallback_ ? "fallback " : "map ") + std::to_string(entries_); }

  bool SetUp() override {
    const PolicyMap map = UserMap(entries_);
    if (map.size() != entries_ || MoSetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &map) != 0)
      return false;
    return !fallback_ || (fragmenter_.Fragment() && WholeViewFails());
  }

  bool Iterate() override {
    flip_ = !flip_;
    return RunPairs(table_, steps_, flip_);
  }

  void TearDown() override { fragmenter_.Release(); }

 private:
  BenchTable& table_;
  Floors floors_;
  size_t entries_;
  bool fallback_;
  Fragmenter fragmenter_;
  // Every store write changes the value, whichever of the two comes first.
  const wchar_t* NextName() { return kNames[written_++ % 2]; }

  size_t getUserInfo_, getValue_, setValue_, mapRead_;
  std::vector<Step> steps_;
  bool flip_ = false;
  unsigned written_ = 0;
};

// The item map has room for 4 entries.
class ItemListGroup : public BenchGroup {
 public:
  ItemListGroup(BenchTable& table, const Floors& floors) : table_(table), floors_(LocalFloors(table, floors)) {
    table.AddSection("policy item map");
    items_ = table.Add("GetPolicyItemList, map path, 4 items", floors_.area);
    table.AddAgainst("GetPolicyItemList against reading the records", items_, floors_.areaReading);
  }
  std::string Name() const override { return "items"; }
  bool SetUp() override {
    const PolicyMap items{{L"Camera", L"7"}, {L"Network", L"3"}, {L"Printer", L"3"}, {L"Usb", L"5"}};
    return MoSetPolicy(ACN_POLICY_TYPE_POLICY_ITEM, ACN_POLICY_STATUS_NORMAL, &items) == 0;
  }
  bool Iterate() override {
    flip_ = !flip_;
    return RunPairs(table_,
                    {{floors_.area, [] { return AreaSequence(); }},
                     {items_,
                      [] {
                        std::list<std::wstring> list;
                        return CUserData::GetPolicyItemList(kGuid, 3, list) == 1 && list.size() == 2;
                      }},
                     {floors_.areaReading, [] { return AreaSequenceReading(kItemMapRegion, 4); }},
                     {floors_.areaReading, [] { return AreaSequenceReading(kItemMapRegion, 4); }}},
                    flip_);
  }

 private:
  BenchTable& table_;
  Floors floors_;
  size_t items_;
  bool flip_ = false;
};

// A type that nobody else here uses, with room for 512 entries.
constexpr auto kExchangeType = static_cast<_ACN_POLICY_TYPE>(115);

class ExchangeGroup : public BenchGroup {
 public:
  ExchangeGroup(BenchTable& table, const Floors& floors) : table_(table), floors_(LocalFloors(table, floors)) {
    for (size_t i = 0; i < 512; ++i) {
      std::wstring key = L"Key" + std::to_wstring(10000 + i);
      key.resize(511, L'k');
      map_.emplace(key, std::wstring(511, L'v'));
    }
    table.AddSection("the map exchange alone (the library's code, linked in)");
    set_ = table.Add("MoSetPolicy, 512 entries of 511/511 chars", floors_.area);
    get_ = table.Add("MoGetPolicy, 512 entries of 511/511 chars", floors_.area);
  }
  std::string Name() const override { return "exchange"; }
  bool SetUp() override { return true; }
  bool Iterate() override {
    flip_ = !flip_;
    return RunPairs(table_,
                    {{floors_.area, [] { return AreaSequence(); }},
                     {set_, [this] { return MoSetPolicy(kExchangeType, ACN_POLICY_STATUS_NORMAL, &map_) == 0; }},
                     {floors_.area, [] { return AreaSequence(); }},
                     {get_,
                      [this] {
                        PolicyMap read;
                        return MoGetPolicy(kExchangeType, ACN_POLICY_STATUS_NORMAL, &read) == 0 &&
                               read.size() == 512;
                      }}},
                    flip_);
  }

 private:
  BenchTable& table_;
  Floors floors_;
  PolicyMap map_;
  size_t set_, get_;
  bool flip_ = false;
};

}  // namespace

void AddMapGroups(BenchTable& table, const Floors& floors, Groups* groups) {
  groups->push_back(std::make_unique<UserMapGroup>(table, floors, 16));
  groups->push_back(std::make_unique<ItemListGroup>(table, floors));
  groups->push_back(std::make_unique<UserMapGroup>(table, floors, 128));
  groups->push_back(std::make_unique<UserMapGroup>(table, floors, 512));
  // The area operations' fallback path, for a process whose address space
  // has no free range of 40 MiB: SetUp fragments the address space (reserve
  // it all in pieces, free every other one), the iterations time the user
  // map group's operations beside the fallback's own floors (A with views of
  // the first block and of the slot's region in place of the whole area,
  // which cannot be mapped then), TearDown releases the pieces.
  groups->push_back(std::make_unique<UserMapGroup>(table, floors, 16, /*fallback=*/true));
}

void AddExchangeGroup(BenchTable& table, const Floors& floors, Groups* groups) {
  groups->push_back(std::make_unique<ExchangeGroup>(table, floors));
}

}  // namespace qudbench
