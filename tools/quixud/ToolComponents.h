// The modules quixud.exe needs before the tool itself can run, in the order
// in which they are loaded: each one's own imports stand before it. The
// launcher (launcher/Launcher.cpp) loads them one by one so that a missing
// one is named; doctor shows the agent's components among its checks.
#pragma once

#include <cstddef>

namespace quixud {

enum class ComponentSource {
  kRelease,  // ships in the release zip's bin folder
  kAgent,    // the agent's own component, installed with the agent
};

struct ToolComponent {
  const wchar_t* file;
  const wchar_t* role;  // "base library Corekit.dll" in messages
  ComponentSource source;
};

// The tool proper, a DLL that the launcher loads last and whose entry point
// it calls with its own arguments.
inline constexpr wchar_t kToolModule[] = L"quixud-tool.dll";
inline constexpr char kToolEntry[] = "QuixudRun";
typedef int(__cdecl* ToolEntryPoint)(int argc, wchar_t** argv);

// The MinGW run-time DLLs are those that the top-level CMakeLists.txt copies
// beside every binary and installs.
inline constexpr ToolComponent kToolComponents[] = {
    {L"libwinpthread-1.dll", L"run-time library", ComponentSource::kRelease},
    {L"libgcc_s_dw2-1.dll", L"run-time library", ComponentSource::kRelease},
    {L"libstdc++-6.dll", L"run-time library", ComponentSource::kRelease},
    {L"Lodestore.dll", L"store library", ComponentSource::kAgent},
    {L"Corekit.dll", L"base library", ComponentSource::kAgent},
    {L"QuixUserData.dll", L"library", ComponentSource::kRelease},
    {kToolModule, L"the tool's commands", ComponentSource::kRelease},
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
