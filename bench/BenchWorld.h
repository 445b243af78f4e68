// The benchmark's private world, set up by this one process: a fresh folder
// that the stand-in store and base library keep their files in, the policy
// area and its lock (this process is their owner), and a verified identity
// area with work mode 0. Everything goes again when the object does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "IdentityOwner.h"

namespace qudbench {

class BenchWorld {
 public:
  BenchWorld();
  ~BenchWorld();
  BenchWorld(const BenchWorld&) = delete;
  BenchWorld& operator=(const BenchWorld&) = delete;

  // Empty when everything is in place; otherwise what is missing.
  const std::wstring& Problem() const { return problem_; }
  const std::wstring& RecordDir() const { return recordDir_; }

 private:
  class Setting;
  std::wstring Sub(const wchar_t* name);

  std::wstring folder_;
  std::wstring recordDir_;
  std::vector<std::unique_ptr<Setting>> settings_;
  bool ownsArea_ = false;
  quixud::IdentityAreaOwner identity_;
  std::wstring problem_;
};

}  // namespace qudbench
