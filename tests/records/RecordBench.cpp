// Times one AddRecord (count read, full read, rewrite) and one GetRecords of a
// full list through QuixUserData.dll, in a fresh record folder. Prints the
// median and the mean of each over a number of rounds; asserts nothing.
//   records_bench [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "QuixUserData.h"
#include "TestSupport.h"

namespace {

int QUD_STDCALL Key(const unsigned char* id, unsigned long, unsigned char* block,
                    unsigned long*) {
  for (int i = 0; i < 24; ++i) block[i] = static_cast<unsigned char>(id[i % 16] + i);
  return 0;
}

double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1e6 * static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

_UD_RECORD Record(size_t nameUnits, wchar_t letter) {
  _UD_RECORD r{};
  wmemset(r.szName, letter, nameUnits);
  return r;
}

void Report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double u : us) sum += u;
  std::printf("%-44s median %8.1f us  mean %8.1f us  (%zu rounds)\n", what, us[us.size() / 2],
              sum / static_cast<double>(us.size()), us.size());
}

// A list of `count` records of `nameUnits` units each, one short of full; then
// rounds of: AddRecord of one more (timed), GetRecords of the full list
// (timed), DelRecord of the added one (not timed).
bool Run(IUData* ud, const char* label, size_t count, size_t nameUnits, int rounds) {
  const unsigned char id[16] = {0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  std::vector<_UD_RECORD> base(count - 1, Record(nameUnits, L'a'));
  ud->DelRecordFile(id, 16);
  if (ud->AddRecords(id, 16, base.data(), static_cast<unsigned long>(base.size()), Key) != 0) {
    return false;
  }
  _UD_RECORD extra = Record(nameUnits, L'z');
  std::vector<_UD_RECORD> all(count);
  std::vector<double> add, get;
  for (int i = 0; i < rounds; ++i) {
    double t = Now();
    if (ud->AddRecord(id, 16, &extra, Key) != 0) return false;
    add.push_back(Now() - t);

    unsigned long n = 0;
    t = Now();
    if (ud->GetRecords(id, 16, nullptr, &n, Key) != 0 || n != count) return false;
    if (ud->GetRecords(id, 16, all.data(), &n, Key) != 0) return false;
    get.push_back(Now() - t);

    if (ud->DelRecord(id, 16, &extra, Key) != 0) return false;
  }
  std::string a = std::string("AddRecord, ") + label;
  std::string g = std::string("GetRecords (count + records), ") + label;
  Report(a.c_str(), add);
  Report(g.c_str(), get);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  qudtest::TempDir dir;
  qudtest::ScopedEnv env(L"QUIX_RECORD_DIR", dir.Path());
  IUData* ud = nullptr;
  if (UdCreateUDataInstance(&ud) != 0) return 1;
  // 80 x (10 + 2 x 251) and 4096 x 10 bytes: both fill the data area.
  const bool ok = Run(ud, "80 records of 251 units", 80, 251, rounds) &&
                  Run(ud, "4096 empty records", 4096, 0, rounds);
  UdDeleteUDataInstance(ud);
  if (!ok) std::printf("a call failed\n");
  return ok ? 0 : 2;
}
