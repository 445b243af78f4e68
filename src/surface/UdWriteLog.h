// The diagnostic log: one line per call appended to
// "c:\log\vantrel\okr\UserData.log" when its directory exists.
#pragma once

// Formats with the platform's wide print rules (%s takes a UTF-16 string,
// %d a 32-bit int) and appends one line with a time and process prefix.
// Always returns 1; logging never changes the caller's course.
extern "C" int UdWriteLog(const wchar_t* format, ...);
