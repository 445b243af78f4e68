// The diagnostic log: one line per call appended to
// "c:\log\vantrel\okr\UserData.log" when its directory exists.
#pragma once

// Formats with the platform's wide print rules (%s takes a UTF-16 string,
// %d a 32-bit int) and appends one line with a time and process prefix.
// Always returns 1; logging never changes the caller's course.
//
// A call writes one line and no more: every control byte (below 0x20, and
// 0x7F) of the converted message but tab becomes '?' (UdLogBreaks.h) before the
// line goes to the file, so no quoted caller text (a GUID, a key name, a
// value) can start a line that reads like one of the library's. The mask
// works on the bytes in the ANSI code page, after the conversion, because
// best fit turns some printable characters into controls (U+25D9 into LF
// and U+266A into CR under code page 874); \v, \f and a %c of 0 are masked
// too. One byte for one: in a single-byte code page a masked line keeps its
// length, so the 4014-character limit counts as before. This is done here,
// on the whole line, rather than at each %s argument: every line passes
// through here, so a new call site cannot forget it, and the library's
// formats hold no control character, so their lines read exactly as before.
// A line break in a format itself is shown as '?' as well. How concurrent
// writers keep their lines whole, and what can make a line drop, is in
// LogExclusion.h.
extern "C" int UdWriteLog(const wchar_t* format, ...);
