// The diagnostic log writer. Every call opens the file, appends at most one
// whole line and closes it again; a missing directory silently disables
// logging, since the directory is never created here.
#include "surface/UdWriteLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "common/Win32Owners.h"
#include "surface/UdLogBreaks.h"
#include "surface/UdLogLine.h"

namespace qud::log {

namespace {

constexpr wchar_t kLineEnd[] = L"\r\n";
constexpr size_t kLineEndChars = 2;

// The log file, opened for appending only and closed on every path. Every
// line goes to the file in one WriteFile, between an exclusive lock of a
// fixed byte range far beyond any real end of the file and its release:
// appends alone are not atomic under every system (Wine splices and loses
// concurrent ones), the lock orders the writers of all processes, and the
// system drops it when a writer dies. A handle with GENERIC_READ and only
// FILE_APPEND_DATA to write: the lock needs read or write access, and every
// write goes to the end of the file whoever else writes.
class LogFile {
 public:
  LogFile()
      : file_(CreateFileA(kLogPath, GENERIC_READ | FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          /*lpSecurityAttributes=*/nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          /*hTemplateFile=*/nullptr)) {}
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  explicit operator bool() const { return static_cast<bool>(file_); }
  // A failed lock or write is not noticed; the line is then written
  // unlocked, or not at all. No run-time buffer stands between the line and
  // the file, so there is nothing to flush.
  void WriteAndFlush(const char* bytes, size_t count) {
    OVERLAPPED range = {};
    range.Offset = kLockOffsetLow;
    range.OffsetHigh = kLockOffsetHigh;
    const bool locked = LockWithin(&range);
    DWORD written = 0;
    WriteFile(file_.Get(), bytes, static_cast<DWORD>(count), &written, /*lpOverlapped=*/nullptr);
    if (locked) UnlockFileEx(file_.Get(), /*dwReserved=*/0, kLockBytes, 0, &range);
  }

 private:
  // The lock is waited for at most kLockWaitMs. Any account that can read
  // the log can take it (a read handle is enough) and keep it: an unbounded
  // wait would stall every caller that logs, and with them whatever they
  // hold. A writer keeps it for one WriteFile, far below the bound, so only
  // such a holder makes a line wait that long. Past the bound the line is
  // written without the lock rather than dropped: while the lock is held by
  // someone who does not write, an unlocked line arrives whole unless
  // another line is appended at the same moment, where a dropped line
  // never arrives. (A log that another opener holds denying write sharing
  // cannot be opened at all; its lines are dropped at once, as when the
  // folder is missing: the log is diagnostic.)
  //
  // A blocking LockFileEx cannot be bounded (Wine waits on it without a
  // limit and has no asynchronous lock), so the lock is tried again and
  // again, yielding in between. Not once a millisecond: with several busy
  // writers the lock is held most of the time, and a writer that looked
  // that seldom would miss every release and reach the bound.
  bool LockWithin(OVERLAPPED* range) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
      if (LockFileEx(file_.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, /*dwReserved=*/0,
                     kLockBytes, 0, range) != FALSE)
        return true;
      if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
      if (GetTickCount64() - start >= kLockWaitMs) return false;
      Sleep(0);
    }
  }

  static constexpr ULONGLONG kLockWaitMs = 50;
  // 2^62: no log reaches it, so the lock never covers a byte anyone reads.
  static constexpr DWORD kLockOffsetLow = 0;
  static constexpr DWORD kLockOffsetHigh = 0x40000000;
  static constexpr DWORD kLockBytes = 1;
  qud::UniqueFile file_;
};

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

  LogFile file;
  if (!file) return 1;  // most often: the log directory does not exist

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
  file.WriteAndFlush(ansi, bytes);
  return 1;
}
