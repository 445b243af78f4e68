// The handlers of quixud's commands and the helpers they share.
#pragma once

#include <cstdint>
#include <string>

#include "Cli.h"

namespace quixud {

int RunHost(const Invocation& args, Io& io);
int RunArea(const Invocation& args, Io& io);
int RunPolicyGet(const Invocation& args, Io& io);
int RunPolicySet(const Invocation& args, Io& io);
int RunUnlock(const Invocation& args, Io& io);
int RunIdentity(const Invocation& args, Io& io);
int RunUserShow(const Invocation& args, Io& io);
int RunUserSet(const Invocation& args, Io& io);
int RunValueGet(const Invocation& args, Io& io);
int RunValueSet(const Invocation& args, Io& io);
int RunItems(const Invocation& args, Io& io);
int RunRecordsList(const Invocation& args, Io& io);
int RunRecordsGet(const Invocation& args, Io& io);
int RunRecordsAdd(const Invocation& args, Io& io);
int RunRecordsUpdate(const Invocation& args, Io& io);
int RunRecordsDel(const Invocation& args, Io& io);
int RunRecordsDrop(const Invocation& args, Io& io);
int RunRecordsReadImage(const Invocation& args, Io& io);
int RunCodes(const Invocation& args, Io& io);
int RunDoctor(const Invocation& args, Io& io);
int RunDemo(const Invocation& args, Io& io);
int RunDump(const Invocation& args, Io& io);
int RunConfigList(const Invocation& args, Io& io);
int RunRecordsLs(const Invocation& args, Io& io);
int RunHelp(const Invocation& args, Io& io);
int RunHelpJson(const Invocation& args, Io& io);
int RunVersion(const Invocation& args, Io& io);

// "1.1.0-dev+abcdef0" for a build that is not a tagged release, else
// "1.1.0": the version the tool and the package carry.
std::wstring ToolVersionText();

// A user GUID operand: "{" 8-4-4-4-12 hexadecimal digits "}", nothing else.
bool IsBracedGuid(const std::wstring& text);
// Checks a GUID operand or option value; on a bad one reports bad usage
// (*exitCode = 2) and returns false.
bool CheckGuid(const Invocation& args, Io& io, const std::wstring& what, const std::wstring& guid,
               int* exitCode);

// What a failed library call may owe to the policy area: "" when the area is
// there and its lock could be taken, else a sentence saying what is wrong
// and what to do (no area: start one; lock not obtained within 1000 ms:
// quixud unlock).
std::wstring AreaTrouble();

class JsonWriter;
// The members "result" (number) and "resultName" (the code's constant name,
// "" for 0 or a code of no table) of a document about a failure.
JsonWriter& AddResult(JsonWriter& json, uint32_t result);

// The JSON documents of --json (quixud help json).
extern const wchar_t kJsonHelp[];

// A policy type or status operand: a 32-bit number, decimal or 0x-hex.
bool ParseInt32Text(const std::wstring& text, int32_t* value);
// A 32-bit unsigned number, decimal or 0x-hex (also -2147483648 to -1,
// taken as their 32-bit pattern).
bool ParseUInt32Text(const std::wstring& text, uint32_t* value);

}  // namespace quixud
