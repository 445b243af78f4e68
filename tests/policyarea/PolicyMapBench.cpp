// Times MoSetPolicy and MoGetPolicy of a 512-entry map (type 165), and an
// Open/Close alone, each operation mapping the whole area anew.
//   policyarea_bench [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "policyarea/Policy.h"
#include "policyarea/PolicyArea.h"

namespace {

// Measures how long policy calls take on maps of generated texts. main creates one CPolicyArea and
// keeps it until it returns; the timed operations run while that owner exists. Each operation goes
// through Time, which prints figures only if every round returned 0. For each shape the set runs
// before the get, so the get reads back the map just stored and can compare the entry counts.
PolicyMap MakeMap(size_t entries, size_t keyLen, size_t valueLen) {
  PolicyMap map;
  for (size_t i = 0; i < entries; ++i) {
    std::wstring key = L"Key" + std::to_wstring(i);
    std::wstring value = L"Value" + std::to_wstring(i);
    // max pads but never cuts: with keyLen 16, "Key7" gets twelve k's. The number stays whole and
    // the padding has no digits, so keys stay distinct and emplace drops none.
    key.resize(std::max(key.size(), keyLen), L'k');
    value.resize(std::max(value.size(), valueLen), L'v');
    map.emplace(key, value);
  }
  return map;
}

void Time(const char* what, int rounds, const std::function<uint32_t()>& op) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    QueryPerformanceCounter(&start);
    const uint32_t result = op();
    QueryPerformanceCounter(&end);
    if (result != 0) {
      std::printf("%s: result 0x%08X\n", what, static_cast<unsigned>(result));
      return;
    }
    ms.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  // front and back need at least one round, which main ensures by raising the argument to 1. With
  // 50 rounds the median is element 25, the upper of the two middle ones.
  std::printf("%-36s min %7.3f ms  median %7.3f ms  mean %7.3f ms  max %7.3f ms\n", what, ms.front(),
              ms[ms.size() / 2], sum / static_cast<double>(ms.size()), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  CPolicyArea owner;
  if (const uint32_t created = owner.Create(); created != 0) {
    std::printf("Create: 0x%08X\n", static_cast<unsigned>(created));
    return 1;
  }
  const auto type = static_cast<_ACN_POLICY_TYPE>(165);
  Time("Open + Close", rounds, [] {
    CPolicyArea area;
    const uint32_t r = area.Open();
    area.Close();
    return r;
  });
  const struct {
    const char* name;
    size_t keyLen, valueLen;
  } shapes[] = {{"512 entries, 16/32-char texts", 16, 32}, {"512 entries, 511/511-char texts", 511, 511}};
  for (const auto& shape : shapes) {
    const PolicyMap map = MakeMap(512, shape.keyLen, shape.valueLen);
    std::printf("%s\n", shape.name);
    Time("  MoSetPolicy", rounds, [&] { return MoSetPolicy(type, ACN_POLICY_STATUS_NORMAL, &map); });
    Time("  MoGetPolicy (into an empty map)", rounds, [&] {
      PolicyMap read;
      const uint32_t r = MoGetPolicy(type, ACN_POLICY_STATUS_NORMAL, &read);
      // A wrong entry count becomes result 1, so Time reports a failure instead of figures.
      return r == 0 && read.size() != map.size() ? 1u : r;
    });
  }
  return 0;
}
