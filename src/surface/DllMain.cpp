// Entry routine of QuixUserData.dll. It does nothing of its own: the one
// process-wide policy-area object is built by static initialisation and
// holds nothing in this library.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
