// The fixed names of the kernel objects that every agent process shares, in
// the global namespace. They sit in the lowest layer that uses one: the log
// writer opens the area's lock to copy its access list.
#pragma once

// The policy area and its lock, an auto-reset event.
inline constexpr wchar_t kPolicyAreaName[] = L"Global\\{CC5D8E37-BACC-4503-926B-1513A6798D6E}";
inline constexpr wchar_t kPolicyAreaLockName[] = L"Global\\{00C96207-DED5-4242-8772-DAA15DE7057B}";

// This library's mark beside the lock event: a mutex taken together with the
// event, so that the system reports a holder that died (abandoned).
inline constexpr wchar_t kPolicyAreaLockMutexName[] = L"Global\\QuixUserData-PolicyAreaLock-Mutex";

// The mutex that the writers of the diagnostic log take around each write.
inline constexpr wchar_t kLogMutexName[] = L"Global\\{EA0BCF1D-4C91-447F-ACCA-3B6F9AD62B6A}";
