// The tool's entry point, in quixud-tool.dll: quixud.exe (launcher/) calls
// it once every module the tool imports has been found.
#include <string>
#include <type_traits>
#include <vector>

#include "Cli.h"
#include "ConsoleIo.h"
#include "ToolComponents.h"

extern "C" __declspec(dllexport) int __cdecl QuixudRun(int argc, wchar_t** argv, int(__cdecl* loadLibrary)()) {
  static_assert(std::is_same<decltype(&QuixudRun), quixud::ToolEntryPoint>::value,
                "the launcher calls the entry point by this type");
  quixud::StdOut out(STD_OUTPUT_HANDLE);
  quixud::StdOut err(STD_ERROR_HANDLE);
  quixud::StdIn in;
  quixud::Io io{out, err, in};
  std::vector<std::wstring> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quixud::RunTool(args, io, loadLibrary);
}
