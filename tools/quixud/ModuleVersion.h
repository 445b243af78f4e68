// A binary's VERSIONINFO as the tool shows it (doctor).
#pragma once

#include <string>

namespace quixud {

struct ModuleVersion {
  bool present = false;
  std::wstring fileVersion;  // the FileVersion string
  std::wstring description;  // the FileDescription string
};

// The version resource of the file at path (its first translation).
ModuleVersion ReadModuleVersion(const std::wstring& path);
// True for the development stand-ins of the agent's components, whose
// FileDescription says so.
bool IsStandIn(const ModuleVersion& version);

}  // namespace quixud
