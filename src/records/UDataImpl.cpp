// Placeholder: no instance can be made until the record files land.
#include "QuixUserData.h"

extern "C" int UdCreateUDataInstance(IUData** ppData) {
  return static_cast<int>(ppData == nullptr ? UD_E_INVALID_ARG : UD_E_OUT_OF_MEMORY);
}
extern "C" int UdDeleteUDataInstance(IUData*) { return 0; }
