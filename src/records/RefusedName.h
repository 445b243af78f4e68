// RefusedName: a name in the record folder that the library will not use,
// and the log line that reports it.
//
// The lock file, a list and a write's new file are names that anyone who
// may create files in the record folder can plant first: a directory, a
// reparse point or a symbolic link (which would lead an opening, a creation
// or an attribute change to another file) or a hard link to another file.
// The library never follows, changes or deletes such a name (FolderFile.h);
// the operation fails with UD_E_OPEN_FAILED and one log line names it. A
// symbolic link is reported as a reparse point. The line is written when
// this object goes away, so an operation declares it before it takes its
// list's lock: nothing is logged while the lock is held.
#pragma once

#include <windows.h>

#include <cstddef>

namespace qud::records {

// What a name is instead of a plain file of one link.
enum class Planted { kDirectory, kReparsePoint, kLinked };

// kDirectory, kReparsePoint or kLinked for a file with these attributes and
// links; false when it is a plain file of one link.
bool IsPlanted(DWORD attributes, DWORD links, Planted* what);

class RefusedName {
 public:
  RefusedName() = default;
  ~RefusedName();  // writes the log line of the first refused name, if any
  RefusedName(const RefusedName&) = delete;
  RefusedName& operator=(const RefusedName&) = delete;

  // Notes path (copied, cut to its capacity) unless a name was noted before.
  void Note(const wchar_t* path, Planted what, DWORD links);
  bool Noted() const { return noted_; }

 private:
  static constexpr size_t kCapacity = 520;
  wchar_t path_[kCapacity] = {};
  Planted what_ = Planted::kDirectory;
  DWORD links_ = 0;
  bool noted_ = false;
};

}  // namespace qud::records
