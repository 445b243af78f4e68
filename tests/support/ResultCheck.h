// Result codes in checks: a failed check names both codes, as
// "0xC31A0006 MO_E_LOCK_TIMEOUT" rather than 3273261062 (the names of the
// tool's own table, ResultCodes.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>

#include "ResultCodes.h"

namespace qudtest {

// A 32-bit result code, compared as such and printed by name.
struct ResultCode {
  uint32_t code;
  friend bool operator==(ResultCode a, ResultCode b) { return a.code == b.code; }
  friend bool operator!=(ResultCode a, ResultCode b) { return a.code != b.code; }
  friend void PrintTo(ResultCode r, std::ostream* os) {
    const std::wstring name = quixud::ResultName(r.code);
    std::string text;
    for (wchar_t c : name) text += c < 0x80 ? static_cast<char>(c) : '?';  // the names are ASCII
    *os << text;
  }
};

// Any integer that holds a result code: the library's are 32-bit unsigned,
// IUData's unsigned long (32 bits here), the system's DWORD.
template <typename T>
ResultCode AsResult(T value) {
  static_assert(std::is_integral_v<T> && sizeof(T) == sizeof(uint32_t), "a 32-bit result code");
  return ResultCode{static_cast<uint32_t>(value)};
}

}  // namespace qudtest

#define EXPECT_RESULT(expected, actual) EXPECT_EQ(::qudtest::AsResult(expected), ::qudtest::AsResult(actual))
#define ASSERT_RESULT(expected, actual) ASSERT_EQ(::qudtest::AsResult(expected), ::qudtest::AsResult(actual))
#define EXPECT_NOT_RESULT(unexpected, actual) \
  EXPECT_NE(::qudtest::AsResult(unexpected), ::qudtest::AsResult(actual))
