// Placeholder until the policy area lands: the area is never reached.
#include "policyarea/Policy.h"

uint32_t CPolicy::Set(_ACN_POLICY_TYPE, _ACN_POLICY_STATUS, const PolicyMap*) { return 2; }
uint32_t CPolicy::Get(_ACN_POLICY_TYPE, _ACN_POLICY_STATUS, PolicyMap*) { return 2; }
uint32_t MoSetPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const PolicyMap* map) {
  return CPolicy().Set(type, status, map);
}
uint32_t MoGetPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, PolicyMap* map) {
  return CPolicy().Get(type, status, map);
}
