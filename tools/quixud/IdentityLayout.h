// The verified identity area as its owner writes it. The layout is the
// reader's (userdata/IdentityArea.h), so writer and reader cannot drift
// apart. Free of windows.h: encoding and decoding work on (bytes, size).
#pragma once

#include <cstddef>
#include <cstdint>

#include "userdata/IdentityArea.h"

namespace quixud {

constexpr const wchar_t* kIdentityAreaName = qud::identity::kAreaName;

constexpr size_t kIdentityAreaSize = qud::identity::kViewSize;
constexpr size_t kIdBytesSize = qud::identity::kIdBytesSize;
constexpr uint32_t kStatusNoIdentity = qud::identity::kStatusNone;
constexpr uint32_t kStatusIdentityPresent = qud::identity::kStatusPresent;

struct IdentityFields {
  uint8_t id[kIdBytesSize] = {};
  uint32_t idLength = 0;
  uint32_t status = 0;
  uint32_t workMode = 0;
};

// Writes the fields into an area of `size` bytes; bytes outside the fields
// are left alone. False when size is below kIdentityAreaSize.
bool EncodeIdentity(const IdentityFields& fields, uint8_t* area, size_t size);
// Reads the raw fields back, whatever they hold. False when size is below
// kIdentityAreaSize.
bool DecodeIdentity(const uint8_t* area, size_t size, IdentityFields* fields);

}  // namespace quixud
