// CUserData::GetPolicyItemList: the items of one policy type, from the
// machine's policy item map (type 318: item name -> its policy type in
// decimal), or from the store when the area has none to offer.
#include <cstdlib>

#include "Lodestore.h"
#include "QuixUserData.h"
#include "policyarea/Policy.h"
#include "surface/UdWriteLog.h"

namespace {

constexpr _ACN_POLICY_TYPE kItemMapType = ACN_POLICY_TYPE_POLICY_ITEM;
constexpr _ACN_POLICY_STATUS kItemMapStatus = ACN_POLICY_STATUS_NORMAL;

constexpr wchar_t kLogFromStore[] =
    L" CUserData::GetPolicyItemList Enter GUID:%s,nType:%d,blRet:%d";

}  // namespace

int CUserData::GetPolicyItemList(const wchar_t* lpstrUserGUID, int nType,
                                 std::list<std::wstring>& list) {
  try {
    PolicyMap items;
    // The item map is the same for every user; the GUID plays no part here.
    if (MoGetPolicy(kItemMapType, kItemMapStatus, &items) == 0 && !items.empty()) {
      for (const auto& item : items) {
        if (_wtoi(item.second.c_str()) == nType) list.push_back(item.first);
      }
      return 1;
    }
  } catch (...) {
    return 0;  // no exception leaves the library
  }
  // No area, a busy lock, or nothing published: the store answers for the
  // user, into the caller's own list.
  const int fromStore = LsGetPolicyItemList(lpstrUserGUID, nType, &list);
  UdWriteLog(kLogFromStore, lpstrUserGUID, nType, fromStore);
  return fromStore;
}
