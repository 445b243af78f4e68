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

// A large map of one generation: 512 entries whose every value names the
// generation, so that records of two publications under one count are seen.
inline PolicyMap GenerationMap(int generation) {
  PolicyMap map;
  const std::wstring id = std::to_wstring(generation);
  for (int i = 0; i < 512; ++i) {
    wchar_t key[16];
    _snwprintf(key, 16, L"g%03d", i);
    std::wstring value = id + L":" + std::to_wstring(i);
    value.append(static_cast<size_t>(300 + i % 200), L'w');
    map.emplace(key, value);
  }
  return map;
}

// True when map is exactly GenerationMap(g) for the g its first value names.
inline bool IsGenerationMap(const PolicyMap& map, int* generation) {
  if (map.empty()) return false;
  const int g = _wtoi(map.begin()->second.c_str());
  *generation = g;
  return g > 0 && map == GenerationMap(g);
}

}  // namespace exchange
