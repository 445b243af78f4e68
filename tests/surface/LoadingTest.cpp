// Loading and unloading QuixUserData.dll in a process that calls nothing of
// it. This program does not link the library, so that each LoadLibraryW
// really maps it and each FreeLibrary really unmaps it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace {

TEST(Loading, LoadAndUnloadLeaveTheHandleCountAsItWas) {
  const std::wstring path = qudtest::BinDir() + L"\\QuixUserData.dll";
  ASSERT_EQ(nullptr, GetModuleHandleW(L"QuixUserData.dll"));

  // Warm-up cycle. The first load also brings in system DLLs that the
  // library and the stand-ins import (shlwapi, advapi32, bcrypt, ...), and
  // their one-time start-up keeps process-wide handles (window station,
  // desktop, registry keys) for the life of the process: about 10 under
  // Wine, the same when shlwapi.dll alone is loaded and freed. Those are the
  // platform's, not the library's.
  HMODULE warm = LoadLibraryW(path.c_str());
  ASSERT_NE(nullptr, warm) << GetLastError();
  ASSERT_TRUE(FreeLibrary(warm));
  // The library is really gone, so the next load runs all of its start-up
  // (static initialisation, entry routine) again.
  ASSERT_EQ(nullptr, GetModuleHandleW(L"QuixUserData.dll"));

  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    const long before = qudtest::CountProcessHandles();
    ASSERT_GT(before, 0);
    HMODULE library = LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, library) << GetLastError();
    const long loaded = qudtest::CountProcessHandles();
    ASSERT_TRUE(FreeLibrary(library));
    const long after = qudtest::CountProcessHandles();
    EXPECT_EQ(nullptr, GetModuleHandleW(L"QuixUserData.dll"));
    EXPECT_EQ(before, loaded) << "the loaded library holds handles";
    EXPECT_EQ(before, after) << "unloading left handles behind";
  }
}

}  // namespace
