// version: the tool's version, and the version resources of the library and
// the agent's components that a command would load, read from their files
// (none of them is loaded, so it works where the agent is not installed).
#include <windows.h>

#include "Commands.h"
#include "Json.h"
#include "ModuleVersion.h"
#include "QuixUserDataVersion.h"
#include "ToolComponents.h"

namespace quixud {

namespace {
struct FoundModule {
  const ToolComponent* component;
  std::wstring path;  // empty when not found
  ModuleVersion version;
};

std::vector<FoundModule> FindLibraryModules() {
  std::vector<FoundModule> found;
  for (const ToolComponent& c : kToolComponents) {
    if (c.stage != LoadStage::kLibrary) continue;
    wchar_t path[MAX_PATH] = {};
    // Where the launcher's LoadLibraryW would find it: the program's folder
    // first.
    const DWORD n = SearchPathW(nullptr, c.file, nullptr, MAX_PATH, path, nullptr);
    FoundModule m{&c, n > 0 && n < MAX_PATH ? std::wstring(path, n) : std::wstring(), ModuleVersion()};
    if (!m.path.empty()) m.version = ReadModuleVersion(m.path);
    found.push_back(m);
  }
  return found;
}

std::wstring Describe(const FoundModule& m) {
  if (m.path.empty()) return L"not found";
  const std::wstring version = m.version.present ? m.version.fileVersion : L"(no version resource)";
  return version + (IsStandIn(m.version) ? L", development stand-in" : L"") + L" (" + m.path + L")";
}
}  // namespace

std::wstring ToolVersionText() {
  const char* text = QUIXUSERDATA_BUILD_VERSION_TEXT;
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

int RunVersion(const Invocation& args, Io& io) {
  const std::vector<FoundModule> modules = FindLibraryModules();
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"version").Field(L"ok", true).Field(L"version", ToolVersionText());
    json.Key(L"modules").BeginArray();
    for (const FoundModule& m : modules) {
      json.BeginObject().Field(L"file", m.component->file).Field(L"role", m.component->role);
      json.Field(L"found", !m.path.empty()).Field(L"path", m.path);
      json.Field(L"version", m.version.fileVersion).Field(L"standIn", IsStandIn(m.version)).EndObject();
    }
    io.out.Line(json.EndArray().EndObject().Text());
    return kExitOk;
  }
  io.out.Line(L"quixud " + ToolVersionText());
  for (const FoundModule& m : modules)
    io.out.Line(L"  " + std::wstring(m.component->role) + L" " + m.component->file + L": " + Describe(m));
  return kExitOk;
}

}  // namespace quixud
