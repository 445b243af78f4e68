// The diagnostic log writer. Every call opens the file, appends at most one
// whole line under the writers' exclusion (LogExclusion.h) and closes it
// again; a missing directory silently disables logging, since the directory
// is never created here.
#include "surface/UdWriteLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "common/Win32Owners.h"
#include "surface/LogExclusion.h"
#include "surface/UdLogBreaks.h"
#include "surface/UdLogLine.h"

namespace qud::log {

namespace {

constexpr wchar_t kLineEnd[] = L"\r\n";
constexpr size_t kLineEndChars = 2;

}  // namespace

int FormatPrefix(wchar_t (&prefix)[kPrefixChars], const SYSTEMTIME& time, DWORD processId) {
  // msvcrt's own _snwprintf: the mingw replacement would read %s narrow, and
  // the log keeps to the Windows wide print rules throughout.
  const int n = _snwprintf(prefix, kPrefixChars, kPrefixFormat, time.wYear, time.wMonth,
                           time.wDay, time.wHour, time.wMinute, time.wSecond,
                           time.wMilliseconds, static_cast<int>(processId),
                           static_cast<unsigned>(processId));
  if (n < 0 || static_cast<size_t>(n) >= kPrefixChars) {
    prefix[0] = L'\0';
    return -1;
  }
  return n;
}

size_t ToAnsi(const wchar_t* line, size_t chars, char (&ansi)[kAnsiBytes]) {
  std::memset(ansi, 0, sizeof ansi);
  if (chars == 0 || chars >= kLineChars) return 0;
  const int units = static_cast<int>(chars);
  // In a multi-byte code page the ANSI form can be longer than the line; a
  // line that would fill the whole buffer is dropped rather than cut, so the
  // bytes always end at a zero inside the buffer.
  const int needed = WideCharToMultiByte(CP_ACP, 0, line, units, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || static_cast<size_t>(needed) >= kAnsiBytes) return 0;
  const int written = WideCharToMultiByte(CP_ACP, 0, line, units, ansi,
                                          static_cast<int>(kAnsiBytes), nullptr, nullptr);
  if (written != needed) {
    std::memset(ansi, 0, sizeof ansi);
    return 0;
  }
  return static_cast<size_t>(written);
}

}  // namespace qud::log

extern "C" int UdWriteLog(const wchar_t* format, ...) {
  using namespace qud::log;

  // Opened before the line is made and before the exclusion is taken: where
  // the folder is missing nothing else is done.
  const qud::UniqueFile file(OpenLogFile());
  if (!file) return 1;

  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t prefix[kPrefixChars];
  const int prefixChars = FormatPrefix(prefix, now, GetCurrentProcessId());
  if (prefixChars < 0 || format == nullptr) return 1;

  va_list args;
  va_start(args, format);
  va_list counting;
  va_copy(counting, args);
  const int n = _vscwprintf(format, counting);  // characters, terminator not counted
  va_end(counting);
  // Too long, or not formattable: the line is dropped whole, never cut. The
  // file has been opened all the same, so it now exists.
  if (n < 0 || n > kLongestMessage) {
    va_end(args);
    return 1;
  }

  wchar_t message[kMessageChars];
  const int messageChars = _vsnwprintf(message, kMessageChars, format, args);
  va_end(args);
  if (messageChars != n) return 1;

  const size_t lineChars = static_cast<size_t>(prefixChars) + static_cast<size_t>(n) + kLineEndChars;
  wchar_t line[kLineChars];
  if (lineChars >= kLineChars) return 1;
  std::wmemcpy(line, prefix, static_cast<size_t>(prefixChars));
  std::wmemcpy(line + prefixChars, message, static_cast<size_t>(n));
  std::wmemcpy(line + prefixChars + n, kLineEnd, kLineEndChars);
  line[lineChars] = L'\0';
  MaskUnicodeControls(line + prefixChars, static_cast<size_t>(n));

  char ansi[kAnsiBytes];
  const size_t bytes = ToAnsi(line, lineChars, ansi);
  if (bytes < kLineEndChars) return 1;
  // Quoted texts (GUIDs, key names, values) are the callers': no character
  // of one may start a line of its own that reads like a real one. The
  // control bytes are masked after the conversion, in what the file gets:
  // best fit turns some printable characters into controls (U+25D9 into LF
  // under code page 874). A zero byte (a %c of 0) is masked as well, so the
  // line always arrives whole with its own CR LF.
  MaskControlBytes(ansi, bytes - kLineEndChars);
  AppendUnderExclusion(file.Get(), ansi, bytes);
  return 1;
}
