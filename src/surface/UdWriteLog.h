// The diagnostic log: one line per call appended to
// "c:\log\vantrel\okr\UserData.log" when its directory exists.
#pragma once

// Formats with the platform's wide print rules (%s takes a UTF-16 string,
// %d a 32-bit int) and appends one line with a time and process prefix.
// Always returns 1; logging never changes the caller's course.
//
// A call writes one line and no more: every CR and LF of the formatted
// message becomes '?' (UdLogBreaks.h) before the line end is added, so no
// quoted caller text (a GUID, a key name, a value) can start a line that
// reads like one of the library's. This is done here, on the whole message,
// rather than at each %s argument: every line passes through here, so a new
// call site cannot forget it; a fixed buffer per argument would have to cut
// long texts and so change which lines the length limit drops; and the
// library's formats hold no line break, so their lines read exactly as
// before. A line break in a format itself is shown as '?' as well.
extern "C" int UdWriteLog(const wchar_t* format, ...);
