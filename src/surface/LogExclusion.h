// How the writers of the diagnostic log keep each other's lines whole.
//
// Appending alone does not: under Wine an append-only handle is written at
// the size it read a moment before, so two processes that append at once
// splice and lose lines. Every line therefore goes to the file in one
// WriteFile while its writer holds the log mutex (kLogMutexName), a named
// mutex in the global namespace that admits exactly the accounts the policy
// area's lock admits. The area's owner creates it with the area's access list
// (CPolicyArea::Create) and keeps it open for as long as it holds the area,
// since anyone may create a mutex in the global namespace (the privilege to
// create global objects covers file mappings only) and no writer keeps it
// open between lines: while the owner runs, an outsider can neither create
// it first nor open it. Without an owner (none yet, or one that predates its
// keeping the mutex), the first writer creates it: it copies the lock
// event's access list, or builds the area's default one (local system,
// administrators, the creating user) when there is no area. The log file
// itself carries no lock, so no process that opens, reads or locks the log
// makes a logging call wait.
//
// The wait for the mutex is bounded by kLogWaitMs; past it the line is
// dropped, never written without the exclusion. A writer holds the mutex for
// one WriteFile, so only a holder that stops (or a planted mutex of the same
// name that its planter holds) makes a line wait that long. A writer that dies
// holding it leaves it abandoned: the next one takes it at once and goes on
// (or, when no other writer had it open, the mutex goes with the dead
// writer's handle and the next one creates it anew); the dead writer's
// partial line, if any, then ends without CR LF, and the next line's prefix
// shows where.
//
// A process that can neither open nor create the mutex (an account the area
// does not admit, or one denied the object) takes a byte-range lock of the
// log instead, with the same bound and the same drop, through a handle that
// must also read the log. Such a process excludes only others of its kind,
// not the mutex's users; the agent's own processes are all admitted.
//
// Who can make lines drop: an opener that denies write sharing (the log
// cannot be opened at all); whoever holds the fallback's lock byte (the
// fallback's lines only); a mandatory byte-range lock over the file's end,
// where the system enforces one (the write fails; Wine does not); a holder
// of the log mutex, which only an admitted account can be, or an account
// that created an object of that name while neither the area's owner nor a
// writer had it open (before the owner started, or after it ended; the
// owner's Create leaves such a mutex as it is and `quixud doctor` names its
// owner). None of them can make a logging call wait longer than kLogWaitMs.
#pragma once

#include <windows.h>

#include <cstddef>

namespace qud::log {

// The bound of a logging call's wait for the exclusion. The worst wait of
// 40 processes that log lines of 24, 2000 and 4014 characters as fast as
// they can, 1000 lines each, was 10 to 23 ms here, on a machine busy with
// other work (surface_log_writers, QUD_LOG_LINES=1000); the bound stays ten
// times above that, and short enough that a stopped holder costs each
// caller little. Nothing makes a call wait for the exclusion longer.
constexpr DWORD kLogWaitMs = 250;

// Appends `count` bytes to the open log `file` (opened by OpenLogFile) in one
// WriteFile under the exclusion. False when the line was dropped: the bound
// passed, or the fallback could not reopen the log to lock it. A failed
// write is not noticed. No run-time buffer stands between the line and the
// file, so there is nothing to flush.
bool AppendUnderExclusion(HANDLE file, const char* bytes, size_t count);

// Opens the log for appending only, creating the file in an existing folder;
// INVALID_HANDLE_VALUE when that fails (most often: no folder).
HANDLE OpenLogFile();

// What a writer holds while it writes.
enum class LogHeld {
  kMutex,           // the log mutex, free when waited for
  kAbandonedMutex,  // the log mutex, left by a writer that died holding it
  kByteLock,        // the fallback's lock byte
};

// Test seam: the calls through which the mutex is obtained, and a call made
// while the exclusion is held, just before the write. A null entry means
// the system's own call (and no call for `holding`). Tests set entries and
// call ResetLogCalls() when done; not for use while other threads log.
struct LogCalls {
  decltype(&::OpenMutexW) openMutex;
  decltype(&::CreateMutexExW) createMutex;
  void (*holding)(LogHeld held);
};
LogCalls& LogCallTable();
void ResetLogCalls();

}  // namespace qud::log
