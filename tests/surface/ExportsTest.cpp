// The export and import tables of QuixUserData.dll, read from the file, and
// the exported copy assignment.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "PeImage.h"
#include "QuixUserData.h"
#include "TestSupport.h"

namespace {

constexpr uint16_t kMachineI386 = 0x14C;

qudtest::PeImage LibraryImage() {
  qudtest::PeImage image;
  std::string error;
  const auto bytes = qudtest::ReadFileBytes(qudtest::BinDir() + L"\\QuixUserData.dll");
  EXPECT_TRUE(qudtest::ReadPeImage(bytes, &image, &error)) << error;
  return image;
}

// The address that a pointer to a non-virtual member function holds (its
// first word on this ABI).
const void* CodeOf(CUserData& (CUserData::*member)(const CUserData&)) {
  const void* code = nullptr;
  std::memcpy(&code, &member, sizeof code);
  return code;
}

using TextGet = int(QUD_STDCALL*)(const wchar_t*, wchar_t*, const wchar_t*);
using NumberGet = int(QUD_STDCALL*)(const wchar_t*, unsigned long*, const wchar_t*);
using TextSet = int(QUD_STDCALL*)(const wchar_t*, const wchar_t*, const wchar_t*);
using NumberSet = int(QUD_STDCALL*)(const wchar_t*, unsigned long, const wchar_t*);

struct Entry {
  const char* name;
  const void* function;
};

#define F(f) reinterpret_cast<const void*>(f)
// Every entry point: its exported name and the function the header binds it
// to. The decorated names carry the calling convention: @N for the Windows
// API convention of the static members, none for the C convention of the Ud
// functions, and the member-function convention for operator=. Built at run
// time: a constant initialiser would take the address of the program's own
// import stub instead of the function's address read from the import table.
std::vector<Entry> Entries() {
  return {
    {"UdCreateUDataInstance", F(&UdCreateUDataInstance)},
    {"UdDeleteUDataInstance", F(&UdDeleteUDataInstance)},
    {"UdIsSelfProtection", F(&UdIsSelfProtection)},
    {"UdIsRunProcProtect", F(&UdIsRunProcProtect)},
    {"_ZN9CUserData14UpdateUserInfoEP13_LS_USER_INFO@4", F(&CUserData::UpdateUserInfo)},
    {"_ZN9CUserData11GetUserInfoEPKwP13_LS_USER_INFO@8", F(&CUserData::GetUserInfo)},
    {"_ZN9CUserData8GetValueEPKwPwS1_@12", F(static_cast<TextGet>(&CUserData::GetValue))},
    {"_ZN9CUserData8GetValueEPKwPmS1_@12", F(static_cast<NumberGet>(&CUserData::GetValue))},
    {"_ZN9CUserData8SetValueEPKwS1_S1_@12", F(static_cast<TextSet>(&CUserData::SetValue))},
    {"_ZN9CUserData8SetValueEPKwmS1_@12", F(static_cast<NumberSet>(&CUserData::SetValue))},
    {"_ZN9CUserData17GetPolicyItemListEPKwiRNSt7__cxx114listINS2_12basic_stringIwSt11char_"
     "traitsIwESaIwEEESaIS8_EEE@12",
     F(&CUserData::GetPolicyItemList)},
    {"_ZN9CUserData11GetUserGUIDEPKwPw@8", F(&CUserData::GetUserGUID)},
    {"_ZN9CUserData9GetUserIdEPKwPw@8", F(&CUserData::GetUserId)},
    {"_ZN9CUserData12GetUserNameWEPKwPwPm@12", F(&CUserData::GetUserNameW)},
    {"_ZN9CUserData17GetUserDepartmentEPKwPwPm@12", F(&CUserData::GetUserDepartment)},
    {"_ZN9CUserData8GetUsersEPP14_LS_USERS_INFOPi@8", F(&CUserData::GetUsers)},
    {"_ZN9CUserData13GetDeparmentsEPP20_LS_DEPARTMENTS_INFOPi@8", F(&CUserData::GetDeparments)},
    {"_ZN9CUserData18UpdateOrgStructureEPKw@4", F(&CUserData::UpdateOrgStructure)},
    {"_ZN9CUserData15RecordFileOpLogEP23_LS_FILE_OPERATE_RECORD@4", F(&CUserData::RecordFileOpLog)},
    {"_ZN9CUserData12GetFileOpLogERNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEEPi@8",
     F(&CUserData::GetFileOpLog)},
    {"_ZN9CUserData12DelFileOpLogEi@4", F(&CUserData::DelFileOpLog)},
    {"_ZN9CUserData14RecordDsgOpLogEP27_LS_DSG_FILE_OPERATE_RECORD@4",
     F(&CUserData::RecordDsgOpLog)},
    {"_ZN9CUserData11GetDsgOpLogERNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEEPi@8",
     F(&CUserData::GetDsgOpLog)},
    {"_ZN9CUserData11DelDsgOpLogEi@4", F(&CUserData::DelDsgOpLog)},
    {"_ZN9CUserData18UpdateDsgReadTimesEPKwS1_i@12", F(&CUserData::UpdateDsgReadTimes)},
    {"_ZN9CUserData15GetDsgReadTimesEPKwS1_Pi@12", F(&CUserData::GetDsgReadTimes)},
    {"_ZN9CUserData15DelDsgReadTimesEPKwS1_@8", F(&CUserData::DelDsgReadTimes)},
    {"_ZN9CUserData17SetUserPermissionEPKwS1_P18_AC_DSG_BASIC_INFOP23_AC_DSG_USER_PERMISSION@16",
     F(&CUserData::SetUserPermission)},
    {"_ZN9CUserData17GetUserPermissionEPKwS1_P18_AC_DSG_BASIC_INFOP23_AC_DSG_USER_PERMISSION@16",
     F(&CUserData::GetUserPermission)},
    {"_ZN9CUserData9GetPolicyE16_ACN_POLICY_TYPE18_ACN_POLICY_STATUSPSt3mapINSt7__cxx1112basic_"
     "stringIwSt11char_traitsIwESaIwEEES8_St4lessIS8_ESaISt4pairIKS8_S8_EEEPKw@16",
     F(&CUserData::GetPolicy)},
    {"_ZN9CUserData12UpdatePolicyE16_ACN_POLICY_TYPEPKwS2_@12", F(&CUserData::UpdatePolicy)},
    {"_ZN9CUserData22UpdateXmlSecurityFieldEPwPKw@8", F(&CUserData::UpdateXmlSecurityField)},
    {"_ZN9CUserData15UpdateXmlPolicyEPwiPKw@12", F(&CUserData::UpdateXmlPolicy)},
    {"_ZN9CUserData12GetXmlPolicyEPwiRNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE@12",
     F(&CUserData::GetXmlPolicy)},
    {"_ZN9CUserData16UpdateGlobalConfEPwiS0_@12", F(&CUserData::UpdateGlobalConf)},
    {"_ZN9CUserData13GetGlobalConfEPwiRNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE@12",
     F(&CUserData::GetGlobalConf)},
    {"_ZN9CUserData14SetUnstallCodeEPKw@4", F(&CUserData::SetUnstallCode)},
    {"_ZN9CUserData14GetUnstallCodeERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE@4",
     F(&CUserData::GetUnstallCode)},
    {"_ZN9CUserDataaSERKS_", CodeOf(&CUserData::operator=)},
  };
}
#undef F
constexpr size_t kEntryCount = 39;  // 35 members of CUserData and 4 Ud functions

TEST(Exports, EveryEntryPointUnderItsNameAndNothingElse) {
  const qudtest::PeImage image = LibraryImage();
  EXPECT_EQ(kMachineI386, image.machine);
  std::set<std::string> expected;
  for (const Entry& e : Entries()) expected.insert(e.name);
  ASSERT_EQ(kEntryCount, expected.size()) << "a name is listed twice";
  const std::set<std::string> exported(image.exportNames.begin(), image.exportNames.end());
  EXPECT_EQ(expected, exported);
  EXPECT_EQ(image.exportNames.size(), exported.size()) << "a name is exported twice";
  // No slot is exported by ordinal alone.
  EXPECT_EQ(kEntryCount, image.exportFunctionCount);
}

TEST(Exports, EachNameLeadsToTheFunctionTheHeaderDeclares) {
  // Telling the overloads apart is the point: each of the two GetValue and
  // SetValue names must reach its own function.
  const HMODULE library = GetModuleHandleW(L"QuixUserData.dll");
  ASSERT_NE(nullptr, library);
  std::set<const void*> distinct;
  for (const Entry& e : Entries()) {
    SCOPED_TRACE(e.name);
    const void* found = reinterpret_cast<const void*>(GetProcAddress(library, e.name));
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(e.function, found);
    distinct.insert(found);
  }
  EXPECT_EQ(kEntryCount, distinct.size());
}

TEST(Imports, AgentComponentsAreBoundByOrdinalOnly) {
  const qudtest::PeImage image = LibraryImage();
  // The ordinals of src/agent/Lodestore.def and Corekit.def.
  const std::set<uint16_t> lodestore = {1,  2,  3,  4,  6,  9,  10, 19, 20, 21, 22,
                                        23, 24, 25, 29, 30, 31, 32, 33, 34, 35, 36,
                                        37, 38, 39, 40, 50, 51, 52, 53, 54, 61};
  const std::set<uint16_t> corekit = {8, 9, 62, 64, 110, 115, 118, 135};
  // The library uses every operation of both components, each by ordinal.
  bool sawLodestore = false;
  bool sawCorekit = false;
  for (const qudtest::PeImport& imp : image.imports) {
    const bool isLodestore = lstrcmpiA(imp.dll.c_str(), "Lodestore.dll") == 0;
    const bool isCorekit = lstrcmpiA(imp.dll.c_str(), "Corekit.dll") == 0;
    if (!isLodestore && !isCorekit) continue;
    SCOPED_TRACE(imp.dll);
    sawLodestore |= isLodestore;
    sawCorekit |= isCorekit;
    EXPECT_TRUE(imp.names.empty()) << "bound by name: " << imp.names.front();
    const std::set<uint16_t> bound(imp.ordinals.begin(), imp.ordinals.end());
    EXPECT_EQ(isLodestore ? lodestore : corekit, bound);
  }
  EXPECT_TRUE(sawLodestore);
  EXPECT_TRUE(sawCorekit);
}

TEST(CopyAssignment, ReturnsItsLeftOperandAndCopiesNothing) {
  // Two objects in storage of known bytes: the assignment must leave them be.
  alignas(CUserData) unsigned char left[sizeof(CUserData)];
  alignas(CUserData) unsigned char right[sizeof(CUserData)];
  std::memset(left, 0xAA, sizeof left);
  std::memset(right, 0xBB, sizeof right);
  // Default-initialising an object without members writes none of its bytes.
  CUserData* a = new (left) CUserData;
  CUserData* b = new (right) CUserData;
  CUserData& result = (*a = *b);
  EXPECT_EQ(a, &result);
  EXPECT_EQ(b, &(*b = *a));
  for (unsigned char c : left) EXPECT_EQ(0xAA, c);
  for (unsigned char c : right) EXPECT_EQ(0xBB, c);
}

}  // namespace
