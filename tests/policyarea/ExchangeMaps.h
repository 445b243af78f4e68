// The maps that concurrent writers publish: each names its writer and round
// under "#", and its size and every value follow from those two, so a map
// that mixes records of two publications is recognised.
#pragma once

#include <cwchar>
#include <string>

#include "QuixUserData.h"

namespace exchange {

inline PolicyMap ExchangeMap(int writer, int round) {
  PolicyMap map;
  const std::wstring id = std::to_wstring(writer) + L":" + std::to_wstring(round);
  map.emplace(L"#", id);
  const int entries = 1 + (writer * 37 + round * 53) % 400;
  for (int i = 1; i < entries; ++i) {
    wchar_t key[16];
    _snwprintf(key, 16, L"e%03d", i);
    std::wstring value = id + L":" + std::to_wstring(i);
    value.append(static_cast<size_t>((i * 7 + round) % 100), L'v');
    map.emplace(key, value);
  }
  return map;
}

// True when map is exactly ExchangeMap(writer, round) for the writer and
// round it names; *writer receives the writer.
inline bool IsPublishedMap(const PolicyMap& map, int* writer) {
  const auto id = map.find(L"#");
  if (id == map.end()) return false;
  int w = 0, r = 0;
  if (std::swscanf(id->second.c_str(), L"%d:%d", &w, &r) != 2 || w <= 0 || r < 0) return false;
  *writer = w;
  return map == ExchangeMap(w, r);
}

}  // namespace exchange
