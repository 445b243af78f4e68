// quixud.exe: loads the modules the tool needs one by one, by name, as the
// system's loader would find them (the program's folder first), and then
// runs the tool. A program that imported them would end with exit 53 and no
// word when one is missing; this one names it and exits 1. It is linked
// statically and imports only system DLLs, so that it always starts.
// QuixUserData.dll and the agent's components are loaded only when the
// command asks for them (help, version and codes run without the agent).
#include <windows.h>

#include <string>
#include <vector>

#include "Cli.h"
#include "ConsoleIo.h"
#include "Json.h"
#include "ResultCodes.h"
#include "Text.h"
#include "ToolComponents.h"

namespace {

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  const size_t slash = folder.rfind(L'\\');
  return slash == std::wstring::npos ? folder : folder.substr(0, slash);
}

bool HasArgument(int argc, wchar_t** argv, const wchar_t* arg) {
  for (int i = 1; i < argc; ++i) {
    if (std::wstring(argv[i]) == L"--") return false;
    if (std::wstring(argv[i]) == arg) return true;
  }
  return false;
}

std::wstring ConstantName(DWORD code) {
  const quixud::ResultInfo* info = quixud::FindResult(code);
  return info != nullptr ? info->name : L"";
}

struct Trouble {
  const quixud::ToolComponent* component;
  DWORD error;
};

std::wstring TroubleText(const Trouble& t) {
  const std::wstring found = t.error == ERROR_MOD_NOT_FOUND
                                 ? L"not found beside quixud.exe (" + ProgramFolder() + L") or on the DLL search path"
                                 : std::wstring(L"found but not loadable");
  return found + L" (" + quixud::ResultName(t.error) + L"): " + quixud::ComponentRemedy(t.component->source);
}

std::wstring Subject(const Trouble& t) { return std::wstring(t.component->role) + L" " + t.component->file; }

// Reports the modules that cannot be loaded. doctor reports each as a
// failed check, in its own format; every other command fails.
int Report(int argc, wchar_t** argv, const std::vector<Trouble>& troubles) {
  quixud::StdOut out(STD_OUTPUT_HANDLE);
  quixud::StdOut err(STD_ERROR_HANDLE);
  const bool doctor = argc > 1 && std::wstring(argv[1]) == L"doctor";
  const bool json = HasArgument(argc, argv, L"--json");
  const int failures = static_cast<int>(troubles.size());
  if (doctor && json) {
    quixud::JsonWriter j;
    j.BeginObject().Field(L"command", L"doctor").Field(L"ok", false).Field(L"failures", failures);
    j.Field(L"error", std::to_wstring(failures) + L" check(s) failed");
    j.Field(L"result", static_cast<uint32_t>(troubles.front().error));
    j.Field(L"resultName", ConstantName(troubles.front().error));
    j.Key(L"checks").BeginArray();
    for (const Trouble& t : troubles) {
      j.BeginObject().Field(L"level", L"fail").Field(L"subject", Subject(t)).Field(L"text", TroubleText(t));
      j.Field(L"result", static_cast<uint32_t>(t.error)).Field(L"resultName", ConstantName(t.error)).EndObject();
    }
    out.Line(j.EndArray().EndObject().Text());
    return quixud::kExitFailed;
  }
  if (doctor) {
    for (const Trouble& t : troubles) out.Line(L"fail  " + Subject(t) + L": " + TroubleText(t));
    out.Line(L"doctor: " + std::to_wstring(failures) +
             L" check(s) failed; the other checks run once the tool's modules are found");
    return quixud::kExitFailed;
  }
  const Trouble& first = troubles.front();
  if (json) {
    quixud::JsonWriter j;
    j.BeginObject().Field(L"ok", false).Field(L"error", L"cannot start: " + Subject(first) + L" " + TroubleText(first));
    j.Field(L"result", static_cast<uint32_t>(first.error)).Field(L"resultHex", quixud::Hex32(first.error));
    j.Field(L"resultName", ConstantName(first.error));
    j.Key(L"missing").BeginArray();
    for (const Trouble& t : troubles) j.String(t.component->file);
    out.Line(j.EndArray().EndObject().Text());
  }
  for (const Trouble& t : troubles) err.Line(L"quixud: cannot start: " + Subject(t) + L" " + TroubleText(t));
  return quixud::kExitFailed;
}

// Loads the components of one stage: first every file that is not there at
// all, so that all of them are named at once; then the loading, in order.
// The last module loaded is returned through *last.
int LoadStage(int argc, wchar_t** argv, quixud::LoadStage stage, HMODULE* last) {
  std::vector<Trouble> troubles;
  for (const quixud::ToolComponent& c : quixud::kToolComponents) {
    wchar_t path[MAX_PATH] = {};
    if (c.stage == stage && SearchPathW(nullptr, c.file, nullptr, MAX_PATH, path, nullptr) == 0)
      troubles.push_back({&c, ERROR_MOD_NOT_FOUND});
  }
  if (!troubles.empty()) return Report(argc, argv, troubles);
  for (const quixud::ToolComponent& c : quixud::kToolComponents) {
    if (c.stage != stage) continue;
    // Loaded for the life of the process: the tool's imports resolve to them.
    *last = LoadLibraryW(c.file);
    if (*last == nullptr) return Report(argc, argv, {{&c, GetLastError()}});
  }
  return quixud::kExitOk;
}

int g_argc = 0;
wchar_t** g_argv = nullptr;

int __cdecl LoadLibraryStage() {
  HMODULE last = nullptr;
  return LoadStage(g_argc, g_argv, quixud::LoadStage::kLibrary, &last);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // No message box for a module that is missing or cannot be loaded.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  g_argc = argc;
  g_argv = argv;
  HMODULE tool = nullptr;
  const int status = LoadStage(argc, argv, quixud::LoadStage::kTool, &tool);
  if (status != quixud::kExitOk) return status;
  const auto run = reinterpret_cast<quixud::ToolEntryPoint>(
      reinterpret_cast<void*>(GetProcAddress(tool, quixud::kToolEntry)));
  if (run == nullptr) {
    for (const quixud::ToolComponent& c : quixud::kToolComponents) {
      if (c.file == quixud::kToolModule) return Report(argc, argv, {{&c, GetLastError()}});
    }
  }
  return run(argc, argv, LoadLibraryStage);
}
