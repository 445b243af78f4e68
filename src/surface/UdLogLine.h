// The pieces of a diagnostic log line, kept apart from UdWriteLog so that a
// line can be built from chosen values (a given time and process id).
#pragma once

#include <windows.h>

#include <cstddef>

namespace qud::log {

// An 8-bit path: the file is opened through the system's narrow CreateFileA.
constexpr char kLogPath[] = "c:\\log\\vantrel\\okr\\UserData.log";

// year/month/day-hour:minute:second:millisecond, the process id in decimal
// and in lower-case hexadecimal, then the separator.
constexpr wchar_t kPrefixFormat[] = L"%04d/%02d/%02d-%02d:%02d:%02d:%03d %06d %06x --- ";

// Fixed buffers of one call (UTF-16 characters, then bytes).
constexpr size_t kPrefixChars = 1024;
constexpr size_t kMessageChars = 4096;
constexpr size_t kLineChars = 4096;
constexpr size_t kAnsiBytes = 4096;

// A message of n characters is written only while n + kLineReserve <= 4096,
// so 4014 characters are written and 4015 are not.
constexpr int kLineReserve = 82;
constexpr int kLongestMessage = static_cast<int>(kMessageChars) - kLineReserve;
static_assert(kLongestMessage == 4014, "the longest message written");

// Formats the prefix of a line at `time` for process `processId` into
// `prefix` (terminated). Returns its length in characters, or -1 when it
// does not fit, which no real time or process id reaches.
int FormatPrefix(wchar_t (&prefix)[kPrefixChars], const SYSTEMTIME& time, DWORD processId);

// Converts `chars` UTF-16 characters of `line` to the system's ANSI code
// page into `ansi`, which is zeroed first. Returns the number of bytes, or 0
// when the ANSI form would need kAnsiBytes bytes or more: such a line is not
// converted at all, so a terminator always remains inside `ansi`.
size_t ToAnsi(const wchar_t* line, size_t chars, char (&ansi)[kAnsiBytes]);

}  // namespace qud::log
