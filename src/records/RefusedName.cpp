// The log line of a refused name (RefusedName.h).
#include "records/RefusedName.h"

#include <cwchar>

#include "common/LastError.h"
#include "surface/UdWriteLog.h"

namespace qud::records {

namespace {

constexpr wchar_t kLogRefusedDirectory[] =
    L"QuixUserData::IUData %s is a directory, not a file of the record lists: left alone";
constexpr wchar_t kLogRefusedReparsePoint[] =
    L"QuixUserData::IUData %s is a reparse point, not a file of the record lists: left alone";
constexpr wchar_t kLogRefusedLinked[] =
    L"QuixUserData::IUData %s has %d links, not a file of the record lists: left alone";

}  // namespace

// Sets *what only when it returns true, so a caller must not read it after false. The link count
// decides only when neither attribute is set: a directory with 2 links is kDirectory, a file with
// 2 is kLinked, and 0 or 1 gives false.
bool IsPlanted(DWORD attributes, DWORD links, Planted* what) {
  // A reparse point first: a link to a directory carries both attributes.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *what = Planted::kReparsePoint;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *what = Planted::kDirectory;
  } else if (links > 1) {
    *what = Planted::kLinked;
  } else {
    return false;
  }
  return true;
}

void RefusedName::Note(const wchar_t* path, Planted what, DWORD links) {
  if (noted_) return;
  // wcsncpy writes no terminator when path has 519 units or more, hence the explicit one at index
  // 519; a shorter path is padded with zeros.
  wcsncpy(path_, path, kCapacity - 1);
  path_[kCapacity - 1] = L'\0';
  what_ = what;
  links_ = links;
  noted_ = true;
}

RefusedName::~RefusedName() {
  if (!noted_) return;
  const qud::KeepLastError keep;
  switch (what_) {
    case Planted::kDirectory:
      UdWriteLog(kLogRefusedDirectory, path_);
      break;
    case Planted::kReparsePoint:
      UdWriteLog(kLogRefusedReparsePoint, path_);
      break;
    case Planted::kLinked:
      // The %d in this format reads an int and a variadic call does not convert a DWORD to one,
      // hence the cast.
      UdWriteLog(kLogRefusedLinked, path_, static_cast<int>(links_));
      break;
  }
}

}  // namespace qud::records
