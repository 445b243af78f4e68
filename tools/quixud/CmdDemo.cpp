// demo: the library's typical call, walked step by step in a private world
// that this one process sets up: the area's owner, the identity process,
// and the stand-in store and base library pointed into a temporary folder.
#include <windows.h>

#include <cstring>
#include <list>

#include "Commands.h"
#include "IdentityOwner.h"
#include "KeyBlock.h"
#include "QuixUserData.h"
#include "ResultCodes.h"
#include "Text.h"
#include "common/LastError.h"
#include "common/Win32Owners.h"
#include "policyarea/Policy.h"
#include "policyarea/PolicyArea.h"
#include "userdata/VerifiedIdentity.h"

namespace quixud {

namespace {

// Saved in the record and passed as the caller's GUID by the user calls below. The user map is
// checked against it, so both sides must use the same constant.
const wchar_t kDemoGuid[] = L"{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
// Its size becomes fields.idLength in RunDemo, and it is copied into fields.id without a length
// check there, so it must not outgrow that field.
const uint8_t kDemoIdentity[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// Names the record list in every call of WalkRecords, also in the one with the other key block, so
// that the refusal there comes from the block and not from an unknown identifier.
const uint8_t kDemoKeyId[UD_KEY_ID_LEN] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                                           0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};

// Sets an environment variable for the life of the object, then restores it.
class EnvSetting {
 public:
  EnvSetting(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(name, old, MAX_PATH);
    // The call returns 0 when there is no value, and the size it needs when the buffer is too
    // small. Just 1 to MAX_PATH - 1 means that old holds the text.
    had_ = n > 0 && n < MAX_PATH;
    if (had_) old_ = old;
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~EnvSetting() {
    // Declared before the call that may change the thread's last error, so that it is destroyed
    // after that call.
    const qud::KeepLastError keep;
    // A null value removes the variable, so one that did not exist before the demo does not exist
    // after it.
    SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr);
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; RunDemo passes literals.
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

// Works from the bottom up, because RemoveDirectoryW removes empty folders only. Errors are not
// reported: a file that cannot be deleted makes the removal of its folder, and of those above it,
// fail, and they stay behind.
void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  const qud::UniqueFind search(FindFirstFileW((dir + L"\\*").c_str(), &found));
  if (search) {
    do {
      const std::wstring name = found.cFileName;
      // Without this the recursion would enter the same folder again through "." and climb out to
      // its parent through "..".
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search.Get(), &found));
  }
  RemoveDirectoryW(dir.c_str());
}

// The demo's folder: made fresh, removed with its content at the end.
class DemoFolder {
 public:
  explicit DemoFolder(bool keep) : keep_(keep) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its path with a backslash, so none is added. The process number and tick
    // count keep runs apart.
    path_ = std::wstring(temp) + L"quixud-demo-" + Dec(GetCurrentProcessId()) + L"-" + Dec(GetTickCount());
    // CreateDirectoryW fails when the folder already exists, so made_ is true just for a folder
    // that this object created. The destructor relies on that before it deletes the whole tree.
    made_ = CreateDirectoryW(path_.c_str(), nullptr) != 0;
  }
  ~DemoFolder() {
    const qud::KeepLastError keep;
    if (made_ && !keep_) RemoveTree(path_);
  }
  DemoFolder(const DemoFolder&) = delete;
  DemoFolder& operator=(const DemoFolder&) = delete;
  bool Made() const { return made_; }
  const std::wstring& Path() const { return path_; }
  // Creates one level and returns the path whether or not that worked, so a parent must be made
  // first: "install" before "install\\Data".
  std::wstring Sub(const wchar_t* name) const {
    const std::wstring path = path_ + L"\\" + name;
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
  }

 private:
  bool keep_;
  bool made_ = false;
  std::wstring path_;
};

// Releases the owner's area when the demo ends, on every path.
class OwnedArea {
 public:
  // A constructor cannot return the code, so it is kept for Result(), which RunDemo must check
  // before it uses the area. The destructor calls Close whether or not Create succeeded.
  OwnedArea() : result_(ProcessPolicyArea().Create()) {}
  ~OwnedArea() {
    const qud::KeepLastError keep;
    ProcessPolicyArea().Close();
  }
  OwnedArea(const OwnedArea&) = delete;
  OwnedArea& operator=(const OwnedArea&) = delete;
  uint32_t Result() const { return result_; }

 private:
  uint32_t result_;
};

// Prints the steps and counts the failed ones. A failed step does not stop the demo by itself:
// Check returns its verdict, and the callers leave early where later steps depend on it.
class Steps {
 public:
  explicit Steps(OutStream& out) : out_(out) {}
  // One checked step: what was done, what came back, and whether that is
  // what the step expects.
  bool Check(bool ok, const std::wstring& what) {
    // Both tags are 11 characters long, so the texts after them line up.
    out_.Line(std::wstring(ok ? L"  [ok]     " : L"  [FAILED] ") + what);
    if (!ok) ++failed_;
    return ok;
  }
  void Say(const std::wstring& text) { out_.Line(text); }
  int Failed() const { return failed_; }

 private:
  OutStream& out_;
  int failed_ = 0;
};

std::wstring Quote(const std::wstring& text) { return L"\"" + text + L"\""; }

bool NamedAreaExists(const wchar_t* name) {
  qud::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, /*bInheritHandle=*/FALSE, name));
  // Access denied means that the name exists but this process may not open it, so it counts as in
  // use. Any other failure counts as free.
  return static_cast<bool>(mapping) || GetLastError() == ERROR_ACCESS_DENIED;
}

void WalkTypicalCall(Steps& s) {
  s.Say(L"");
  s.Say(L"The user's record, saved and published as the user map (type 165):");
  _LS_USER_INFO record;
  // Fields that are not set below stay empty or zero and do not carry stack contents into the
  // store.
  std::memset(&record, 0, sizeof record);
  SetField(record.UserGUID, LS_USER_GUID_LEN, kDemoGuid);
  SetField(record.UserName, LS_USER_NAME_LEN, L"Ada Lovelace");
  SetField(record.UserPwd, LS_USER_PWD_LEN, L"demo-password");
  record.AuthenMode = 2;
  // The CUserData calls report success as 1, while the Mo and Ud calls report it as 0; the checks
  // in this file differ accordingly.
  const int updated = CUserData::UpdateUserInfo(&record);
  s.Check(updated == 1, L"CUserData::UpdateUserInfo(UserGUID " + std::wstring(kDemoGuid) +
                            L", UserName \"Ada Lovelace\") -> " + Dec(updated) + L" (saved and published)");

  s.Say(L"");
  s.Say(L"The typical call: CUserData::GetValue(\"UserName\", buffer, \"" + std::wstring(kDemoGuid) + L"\")");
  wchar_t idText[qud::kIdentityTextChars] = {};
  const uint32_t mode = AclGetVerifiedID(idText);
  // Both parts are needed: result 0 is also the work mode that RunDemo published, so the text must
  // show that an identity really was delivered.
  s.Check(mode == 0 && idText[0] != 0,
          L"1. AclGetVerifiedID reads the verified identity area without a lock: "
          L"identity \"" +
              FieldText(idText, qud::kIdentityTextChars) + L"\" accepted, result " + Hex32(mode) +
              L" = work mode 0 -> the read goes to the user map");
  PolicyMap map;
  const uint32_t got =
      MoGetPolicy(static_cast<_ACN_POLICY_TYPE>(ACN_POLICY_TYPE_USER_INFO), ACN_POLICY_STATUS_NORMAL, &map);
  // The demo sets four fields, so a map of 15 entries also contains ones it left alone. A change
  // in the number of published entries has to be followed here.
  s.Check(got == 0 && map.size() == 15,
          L"2. the user map is read under the area's lock (at most 1000 ms): MoGetPolicy(165, 0) -> " +
              DescribeResult(got) + L", " + Dec(static_cast<long long>(map.size())) + L" entries");
  const auto guid = map.find(L"UserGUID");
  // The test against end() must come first, because an iterator at the end has no second to read.
  const bool sameUser = guid != map.end() && lstrcmpiW(guid->second.c_str(), kDemoGuid) == 0;
  const bool hasKey = map.count(L"UserName") == 1;
  s.Check(sameUser && hasKey,
          L"3. the map's \"UserGUID\" equals the caller's GUID (ignoring case) and it holds "
          L"the key \"UserName\" (exactly)");
  wchar_t value[512] = {};
  const int answered = CUserData::GetValue(L"UserName", value, kDemoGuid);
  // The buffer is turned into a wstring because == between a wchar_t array and a literal would
  // compare addresses, not text.
  s.Check(answered == 1 && std::wstring(value) == L"Ada Lovelace",
          L"CUserData::GetValue(\"UserName\", buffer, GUID) -> " + Dec(answered) + L", " + Quote(value));
  _LS_USER_INFO back;
  std::memset(&back, 0, sizeof back);
  const int filled = CUserData::GetUserInfo(kDemoGuid, &back);
  s.Check(filled == 1 && std::wstring(back.UserName) == L"Ada Lovelace" && back.AuthenMode == 2,
          L"CUserData::GetUserInfo(GUID) -> " + Dec(filled) + L", UserName " + Quote(back.UserName) +
              L", AuthenMode " + Dec(back.AuthenMode) + L" (from the user map)");
  std::memset(&back, 0, sizeof back);
}

void WalkNamedValues(Steps& s) {
  s.Say(L"");
  s.Say(L"A named value written, then read back:");
  // Replaces the name that WalkTypicalCall saved and expects to read back, so this walk has to run
  // after that one.
  const int set = CUserData::SetValue(L"UserName", L"Ada King", kDemoGuid);
  s.Check(set == 1, L"CUserData::SetValue(\"UserName\", \"Ada King\", GUID) -> " + Dec(set) +
                        L" (the store, then the user map)");
  wchar_t value[512] = {};
  const int got = CUserData::GetValue(L"UserName", value, kDemoGuid);
  s.Check(got == 1 && std::wstring(value) == L"Ada King",
          L"CUserData::GetValue(\"UserName\", buffer, GUID) -> " + Dec(got) + L", " + Quote(value));
  unsigned long number = 0;
  // This is the largest unsigned long on Windows. A path that capped numbers at the signed limit,
  // 2147483647, would fail the comparison below.
  const int setNumber = CUserData::SetValue(L"AuthenMode", 4294967295UL, kDemoGuid);
  const int gotNumber = CUserData::GetValue(L"AuthenMode", &number, kDemoGuid);
  s.Check(setNumber == 1 && gotNumber == 1 && number == 4294967295UL,
          L"CUserData::SetValue(\"AuthenMode\", 4294967295, GUID) -> " + Dec(setNumber) +
              L"; GetValue as a number -> " + Dec(gotNumber) + L", " + Dec(static_cast<long long>(number)));
  // A null GUID names no user, so this pair exercises the value that is kept apart from the user
  // map.
  const int setConfig = CUserData::SetValue(L"LastLogon", L"2024/01/05-13:07:09", nullptr);
  wchar_t config[512] = {};
  const int gotConfig = CUserData::GetValue(L"LastLogon", config, nullptr);
  s.Check(setConfig == 1 && gotConfig == 1 && std::wstring(config) == L"2024/01/05-13:07:09",
          L"CUserData::SetValue(\"LastLogon\", ..., no user) -> " + Dec(setConfig) + L"; GetValue -> " +
              Dec(gotConfig) + L", " + Quote(config) + L" (the agent's KeyConfig.sys)");
}

void WalkPolicyItems(Steps& s) {
  s.Say(L"");
  s.Say(L"A policy item list (type 318: item name -> policy type):");
  // Two items share the value 3 and one has 5, so asking for 3 must return Network and Printer and
  // leave Usb out. That shows both a match and a rejection.
  const PolicyMap items{{L"Network", L"3"}, {L"Printer", L"3"}, {L"Usb", L"5"}};
  const uint32_t published = MoSetPolicy(static_cast<_ACN_POLICY_TYPE>(ACN_POLICY_TYPE_POLICY_ITEM),
                                         ACN_POLICY_STATUS_NORMAL, &items);
  s.Check(published == 0, L"the agent publishes {Network=3, Printer=3, Usb=5}: MoSetPolicy(318, 0) -> " +
                              DescribeResult(published));
  std::list<std::wstring> list;
  const int result = CUserData::GetPolicyItemList(kDemoGuid, 3, list);
  std::wstring names;
  for (const std::wstring& item : list) names += (names.empty() ? L"" : L", ") + item;
  // Comparing lists checks the order too: Printer before Network would fail this step.
  s.Check(result == 1 && list == std::list<std::wstring>{L"Network", L"Printer"},
          L"CUserData::GetPolicyItemList(GUID, 3) -> " + Dec(result) + L", [" + names + L"]");
}

void WalkRecords(Steps& s) {
  s.Say(L"");
  s.Say(L"A protected record list (key identifier " + HexBytes(kDemoKeyId, sizeof kDemoKeyId) +
        L", key block from the caller's callback):");
  IUData* data = nullptr;
  const uint32_t created = static_cast<uint32_t>(UdCreateUDataInstance(&data));
  // Every later step calls through data, so this walk ends here if there is no instance.
  if (!s.Check(created == 0 && data != nullptr, L"UdCreateUDataInstance -> " + DescribeResult(created)))
    return;
  KeyBlock key, otherKey;
  for (size_t i = 0; i < UD_KEY_BLOCK_LEN; ++i) {
    // The two blocks differ at every position, 0x40 against 0x80 at the first byte and 0x41
    // against 0x81 at the second.
    key.Data()[i] = static_cast<uint8_t>(0x40 + i);
    otherKey.Data()[i] = static_cast<uint8_t>(0x80 + i);
  }
  _UD_RECORD printer = {}, usb = {};
  SetField(printer.szName, UD_TEXT_LEN, L"Printer");
  SetField(printer.szValue, UD_TEXT_LEN, L"on");
  SetField(printer.szQualifier, UD_TEXT_LEN, L"office");
  SetField(usb.szName, UD_TEXT_LEN, L"Usb");
  SetField(usb.szValue, UD_TEXT_LEN, L"off");
  {
    // CopyKeyBlock is the same callback in every call; the active object selects the block it
    // delivers. The braces end this selection before the other block is made active.
    ActiveKeyBlock active(key);
    const uint32_t a1 = data->AddRecord(kDemoKeyId, UD_KEY_ID_LEN, &printer, CopyKeyBlock);
    const uint32_t a2 = data->AddRecord(kDemoKeyId, UD_KEY_ID_LEN, &usb, CopyKeyBlock);
    s.Check(a1 == 0 && a2 == 0, L"AddRecord(Printer/on/office) -> " + ResultName(a1) +
                                    L"; AddRecord(Usb/off) -> " + ResultName(a2));
    unsigned long count = 0;
    // A null record pointer asks for the number alone, which comes back through count.
    const uint32_t counted = data->GetRecords(kDemoKeyId, UD_KEY_ID_LEN, nullptr, &count, CopyKeyBlock);
    s.Check(counted == 0 && count == 2, L"GetRecords (count) -> " + ResultName(counted) + L", " +
                                            Dec(static_cast<long long>(count)) + L" records");
    _UD_RECORD query = {};
    // The name and qualifier are in capitals while the saved record has "Printer" and "office", so
    // the step passes only if the search ignores case. szValue starts empty, so "on" must come
    // from the call.
    SetField(query.szName, UD_TEXT_LEN, L"PRINTER");
    SetField(query.szQualifier, UD_TEXT_LEN, L"OFFICE");
    const uint32_t found = data->GetRecordValue(kDemoKeyId, UD_KEY_ID_LEN, &query, CopyKeyBlock);
    s.Check(found == 0 && std::wstring(query.szValue) == L"on",
            L"GetRecordValue(PRINTER/OFFICE) -> " + ResultName(found) + L", " + Quote(query.szValue));
  }
  {
    ActiveKeyBlock active(otherKey);
    unsigned long count = 0;
    const uint32_t refused = data->GetRecords(kDemoKeyId, UD_KEY_ID_LEN, nullptr, &count, CopyKeyBlock);
    // Here the refusal is the expected result; a successful read with the wrong block would be
    // marked as failed.
    s.Check(refused == UD_E_NOT_THIS_KEY, L"GetRecords with another key block -> " + DescribeResult(refused));
  }
  // Deleting takes the identifier and no callback, so it runs after both key selections have
  // ended.
  const uint32_t dropped = data->DelRecordFile(kDemoKeyId, UD_KEY_ID_LEN);
  s.Check(dropped == 0, L"DelRecordFile -> " + DescribeResult(dropped));
  UdDeleteUDataInstance(data);
}

}  // namespace

int RunDemo(const Invocation& args, Io& io) {
  Steps s(io.out);
  // Tested before anything is created, since the names are fixed and the demo would otherwise meet
  // the areas of a running host.
  if (NamedAreaExists(kPolicyAreaName) || NamedAreaExists(kIdentityAreaName)) {
    return Failure(args, io,
                   L"the fixed area names are in use (is a quixud host running?): the demo needs them free");
  }
  // The order of the objects from here on matters, because they are destroyed in reverse: identity
  // area, policy area, environment variables, and the folder last, once the demo's own areas are
  // closed. Early returns unwind the same way.
  DemoFolder folder(args.Has(L"keep"));
  if (!folder.Made()) return Failure(args, io, L"cannot create the demo's folder " + folder.Path());
  s.Say(L"demo: a private world in " + folder.Path());
  EnvSetting store(L"QUIX_STORE_DIR", folder.Sub(L"store"));
  EnvSetting install(L"QUIX_INSTALL_DIR", folder.Sub(L"install"));
  folder.Sub(L"install\\Data");
  EnvSetting keys(L"QUIX_KEY_DIR", folder.Sub(L"install\\Key"));
  EnvSetting records(L"QUIX_RECORD_DIR", folder.Sub(L"records"));
  // This step cannot fail; it only tells the user where the files go.
  s.Check(true,
          L"the stand-in store and base library keep their files there (QUIX_STORE_DIR, QUIX_INSTALL_DIR, "
          L"QUIX_KEY_DIR, QUIX_RECORD_DIR)");

  OwnedArea area;
  if (!s.Check(area.Result() == 0,
               L"the area's owner creates the policy area and its lock: CPolicyArea::Create -> " +
                   DescribeResult(area.Result()))) {
    return Failure(args, io, L"the demo cannot go on without the policy area");
  }
  IdentityFields fields;
  std::memcpy(fields.id, kDemoIdentity, sizeof kDemoIdentity);
  fields.idLength = sizeof kDemoIdentity;
  fields.status = kStatusIdentityPresent;
  // WalkTypicalCall expects this 0 back from AclGetVerifiedID and explains the route of the read
  // by it, so another mode here would fail its first step.
  fields.workMode = 0;
  IdentityAreaOwner identity;
  const uint32_t published = identity.Create(fields);
  if (!s.Check(published == 0, L"the identity process publishes the verified identity area: identity " +
                                   HexBytes(kDemoIdentity, sizeof kDemoIdentity) +
                                   L", status 1, work mode 0 -> " + DescribeResult(published))) {
    return Failure(args, io, L"the demo cannot go on without the identity area");
  }

  WalkTypicalCall(s);
  WalkNamedValues(s);
  WalkPolicyItems(s);
  WalkRecords(s);

  s.Say(L"");
  if (args.Has(L"keep")) s.Say(L"demo: the folder is kept: " + folder.Path());
  // The walks go on after a failed step, so one run shows all mismatches it meets, and a single
  // one is enough for exit status 1.
  if (s.Failed() != 0) {
    return Failure(args, io, Dec(s.Failed()) + L" step(s) did not give the expected result");
  }
  s.Say(L"demo: every step gave the expected result");
  return kExitOk;
}

}  // namespace quixud
