// The operations that go through the policy area: the user map's readers
// and writer at 16, 128 and 512 entries, and the policy item list.
#include <list>
#include <string>

#include "BenchGroup.h"
#include "Floors.h"
#include "Lodestore.h"
#include "policyarea/Policy.h"

namespace qudbench {

namespace {

const wchar_t kGuid[] = L"{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
// The store's profile writes skip a value that does not change, so every
// write of the floor's store call and of SetValue alternates between these.
const wchar_t* const kNames[2] = {L"Ada Lovelace", L"Ada King-Noe"};
// The data regions of the user map (type 165) and the item map (type 318).
constexpr size_t kUserMapRegion = 0x1100000;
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

class UserMapGroup : public BenchGroup {
 public:
  UserMapGroup(BenchTable& table, const Floors& floors, size_t entries)
      : table_(table), floors_(LocalFloors(table, floors)), entries_(entries) {
    const std::string n = std::to_string(entries) + " entries";
    table.AddSection("user map of " + n);
    getUserInfo_ = table.Add("GetUserInfo, map path, " + n, floors_.area);
    getValue_ = table.Add("GetValue, map path, " + n, floors_.identityArea);
    setValue_ = table.Add("SetValue, existing key, " + n, floors_.areaStore);
    mapRead_ = table.Add("  of which MoGetPolicy (linked in)", floors_.area);
    table.AddAgainst("GetUserInfo against reading the records", getUserInfo_, floors_.areaReading);
    table.AddAgainst("MoGetPolicy against reading the records", mapRead_, floors_.areaReading);
    steps_ = {
        {floors_.area, [] { return AreaSequence(); }},
        {getUserInfo_,
         [] {
           _LS_USER_INFO record = {};
           return CUserData::GetUserInfo(kGuid, &record) == 1 && record.AuthenMode == 2;
         }},
        {floors_.identityArea, [] { return IdentityRead() && AreaSequence(); }},
        {getValue_,
         [] {
           wchar_t value[512] = {};
           return CUserData::GetValue(L"UserName", value, kGuid) == 1 && value[0] == L'A';
         }},
        {floors_.areaStore, [this] { return AreaSequence() && LsSetUserInfo(kGuid, L"UserName", NextName()) != 0; }},
        {setValue_, [this] { return CUserData::SetValue(L"UserName", NextName(), kGuid) == 1; }},
        // The map read that the three operations share, without the user
        // record's own work.
        {floors_.area, [] { return AreaSequence(); }},
        {mapRead_,
         [this] {
           PolicyMap map;
           return MoGetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &map) == 0 &&
                  map.size() == entries_;
         }},
        // What a reader of the map must read (keeping the pairs' timing).
        {floors_.areaReading, [this] { return AreaSequenceReading(kUserMapRegion, entries_); }},
        {floors_.areaReading, [this] { return AreaSequenceReading(kUserMapRegion, entries_); }},
    };
  }
  std::string Name() const override { return "map " + std::to_string(entries_); }

  bool SetUp() override {
    const PolicyMap map = UserMap(entries_);
    return map.size() == entries_ &&
           MoSetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &map) == 0;
  }

  bool Iterate() override {
    flip_ = !flip_;
    return RunPairs(table_, steps_, flip_);
  }

 private:
  BenchTable& table_;
  Floors floors_;
  size_t entries_;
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
  // has no free range of 40 MiB, gets its group here: SetUp fragments the
  // address space (reserve it all in pieces, free every other one), the
  // iterations time the user map group's operations beside the fallback's
  // own floor (A with views of the first 64 KiB and of the slot's region in
  // place of the whole area, which cannot be mapped then), TearDown
  // releases the pieces.
}

void AddExchangeGroup(BenchTable& table, const Floors& floors, Groups* groups) {
  groups->push_back(std::make_unique<ExchangeGroup>(table, floors));
}

}  // namespace qudbench
