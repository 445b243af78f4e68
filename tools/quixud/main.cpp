// quixud.exe: the operator tool of QuixUserData.dll.
#include <string>
#include <vector>

#include "Cli.h"
#include "ConsoleIo.h"

int wmain(int argc, wchar_t** argv) {
  quixud::StdOut out(STD_OUTPUT_HANDLE);
  quixud::StdOut err(STD_ERROR_HANDLE);
  quixud::StdIn in;
  quixud::Io io{out, err, in};
  std::vector<std::wstring> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quixud::RunTool(args, io);
}
