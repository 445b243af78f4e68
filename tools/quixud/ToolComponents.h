// The modules quixud.exe loads, in the order in which it loads them: each
// one's own imports stand before it. The
// launcher (launcher/Launcher.cpp) loads them one by one so that a missing
// one is named; doctor shows the agent's components among its checks.
#pragma once

#include <cstddef>

namespace quixud {

enum class ComponentSource {
  kRelease,  // ships in the release zip's bin folder
  kAgent,    // the agent's own component, installed with the agent
};

// When the launcher loads a component: the tool's own modules always; the
// library and the agent's components (which the library imports) only for
// a command that uses them. The tool binds these by delayed import, so it
// loads and runs without them.
enum class LoadStage {
  kTool,
  kLibrary,
};

struct ToolComponent {
  const wchar_t* file;
  const wchar_t* role;  // "base library Corekit.dll" in messages
  ComponentSource source;
  LoadStage stage;
};

// The tool proper, a DLL that the launcher loads last and whose entry point
// it calls with its own arguments.
inline constexpr wchar_t kToolModule[] = L"quixud-tool.dll";
inline constexpr char kToolEntry[] = "QuixudRun";
// loadLibrary loads the kLibrary components for a command that needs them:
// 0 when they are loaded, else the exit status after it has named what is
// missing.
typedef int(__cdecl* ToolEntryPoint)(int argc, wchar_t** argv, int(__cdecl* loadLibrary)());

// The MinGW run-time DLLs are those that the top-level CMakeLists.txt copies
// beside every binary and installs.
inline constexpr ToolComponent kToolComponents[] = {
    {L"libwinpthread-1.dll", L"run-time library", ComponentSource::kRelease, LoadStage::kTool},
    {L"libgcc_s_dw2-1.dll", L"run-time library", ComponentSource::kRelease, LoadStage::kTool},
    {L"libstdc++-6.dll", L"run-time library", ComponentSource::kRelease, LoadStage::kTool},
    {kToolModule, L"the tool's commands", ComponentSource::kRelease, LoadStage::kTool},
    {L"Lodestore.dll", L"store library", ComponentSource::kAgent, LoadStage::kLibrary},
    {L"Corekit.dll", L"base library", ComponentSource::kAgent, LoadStage::kLibrary},
    {L"QuixUserData.dll", L"library", ComponentSource::kRelease, LoadStage::kLibrary},
};
inline constexpr size_t kToolComponentCount = sizeof kToolComponents / sizeof kToolComponents[0];

// What to do about a component that cannot be loaded.
inline const wchar_t* ComponentRemedy(ComponentSource source) {
  return source == ComponentSource::kAgent
             ? L"the agent's own component must stand beside QuixUserData.dll (the agent installs it; to try "
               L"the library without the agent, unpack the development zip, whose bin folder holds stand-ins, "
               L"over this one)"
             : L"it ships in the release zip's bin folder: unpack the whole zip and run quixud.exe from there";
}

}  // namespace quixud
