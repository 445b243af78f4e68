// The command table of quixud: names, operands, options and help texts.
#include "Commands.h"

#include <climits>

#include "Text.h"

namespace quixud {

// Treats 0x text as a 32-bit pattern and other text as a signed number, so a negative type or
// status can be written in either form. *value is left unchanged when the text is refused.
bool ParseInt32Text(const std::wstring& text, int32_t* value) {
  long long v = 0;
  // The length test comes first so that text[0] and text[1] exist. It also keeps a bare "0x" out
  // of this branch, which needs at least one character after the prefix.
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    // The bound is UINT32_MAX rather than INT32_MAX, and the casts then reinterpret the bits:
    // 0xFFFFFFFF is read as 4294967295 and stored as -1, 0x80000000 becomes -2147483648, and
    // values up to 0x7FFFFFFF stay as they are.
    if (!ParseInteger(text, 0, UINT32_MAX, &v)) return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  // Without the prefix the number itself must fit int32_t, so 4294967295 is refused here although
  // 0xFFFFFFFF is taken above.
  if (!ParseInteger(text, INT32_MIN, INT32_MAX, &v)) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Uses one range for both notations, unlike ParseInt32Text, so that a caller may write a 32-bit
// value signed or unsigned. *value is left unchanged when the text is refused.
bool ParseUInt32Text(const std::wstring& text, uint32_t* value) {
  // Wider than 32 bits because no 32-bit type holds both ends of the range below.
  long long v = 0;
  // The cast that follows works modulo 2^32: -1 becomes 4294967295 and -2147483648 becomes
  // 2147483648, so -1 and 4294967295 give the same result.
  if (!ParseInteger(text, INT32_MIN, UINT32_MAX, &v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Walks a single index through the digit groups and hyphens. Only the form is checked: both letter
// cases pass, and whether such a user exists plays no part.
bool IsBracedGuid(const std::wstring& text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  static const size_t kGroups[] = {8, 4, 4, 4, 12};
  // 38 is two braces, 32 digits and four hyphens. The size is tested first because front() and
  // back() need a non-empty string, and because the unchecked text[p] in the loops relies on it.
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return false;
  // Starts behind the opening brace. After the groups p is 9, 14, 19, 24 and 37, and each of the
  // first four is the place of a hyphen.
  size_t p = 1;
  for (size_t g = 0; g < 5; ++g) {
    for (size_t i = 0; i < kGroups[g]; ++i, ++p) {
      const wchar_t c = text[p];
      const bool hex = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
      if (!hex) return false;
    }
    // The increment steps over the hyphen to the next group's first digit. The last group is
    // followed by the brace, not a hyphen, hence g < 4.
    if (g < 4 && text[p++] != L'-') return false;
  }
  // 1 + 32 digits + 4 hyphens = 37, the index of the closing brace already tested. This ties
  // kGroups to the length 38: if one is changed without the other, the check fails.
  return p == 37;
}

// *exitCode is written only on failure, so a handler can return it at once when the result is
// false. The text in `what` opens the message and should name the operand or option at fault.
bool CheckGuid(const Invocation& args, Io& io, const std::wstring& what, const std::wstring& guid,
               int* exitCode) {
  if (IsBracedGuid(guid)) return true;
  // The text itself is not repeated: it may be a mistyped secret.
  *exitCode = UsageFailure(args, io,
                           what + L" must be a GUID in braces, {8-4-4-4-12} hexadecimal digits such as "
                                  L"{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  return false;
}

const wchar_t kJsonHelp[] =
    L"quixud COMMAND --json: one JSON document on standard output, on one line, in UTF-8.\n"
    L"The exit status is the same as without --json. Bad usage (exit 2) prints no document, only the\n"
    L"message on standard error. \"ok\" is true exactly when the exit status is 0. A failed operation\n"
    L"(exit 1) prints\n"
    L"  {\"command\":\"...\",\"ok\":false,\"error\":\"the message\",\"result\":N,\"resultHex\":\"0x...\",\n"
    L"   \"resultName\":\"NAME\"}\n"
    L"and the message on standard error: result is the code behind the failure (the library's result\n"
    L"code, or the system error the failing call left; 0 when the call gives only a Boolean), resultHex\n"
    L"the same as \"0x%08X\" text, resultName its constant name (\"\" when it has none). area (header\n"
    L"not valid), identity (no identity accepted), codes (an unknown code) and doctor (a failed check)\n"
    L"print their whole document with \"ok\":false, \"error\", \"result\" and \"resultName\" instead. When quixud cannot start because a\n"
    L"module is missing, the document has no \"command\" but \"missing\" [file, ...].\n"
    L"Every successful document has \"command\" (the command words)\n"
    L"and \"ok\":true, then the members below. Numbers are JSON numbers; result codes are also given as\n"
    L"\"0x%08X\" text. UserPwd and QuixPin read \"********\" (\"\" when empty) unless --show-secrets;\n"
    L"key blocks never appear. Members are only ever added, never renamed or removed.\n"
    L"\n"
    L"area            name, header {magic, totalSize, slotCount, definedSlots, valid},\n"
    L"                holder (null when no holder is recorded or the record cannot be read, or\n"
    L"                {state: \"alive\"|\"dead\"|\"unknown\", processId, heldMs, type}),\n"
    L"                slots [{index, type, capacity, count, dataOffset, defined}]\n"
    L"identity        name, status, idLength, identity (hex, \"\" when none), workMode,\n"
    L"                result, resultText, accepted, identityText, source (\"user map\"|\"store\")\n"
    L"user show       guid, result, fields {UserGUID: text, UserName: text, AuthenMode: number, ...}\n"
    L"value get       key, user (GUID or null), number (true with --number), value (text, or number)\n"
    L"value set       key, user (GUID or null), setValue (SetValue's result), outcome (\"stored\"|\"refused\"|\n"
    L"                \"not stored\"), text (what happened), result, resultHex, resultName (its last error)\n"
    L"policy get      type, status, entries {key: value, ...} in key order\n"
    L"policy set      type, status, entries (the number published), result, resultHex, resultName\n"
    L"unlock          outcome (\"free\"|\"released\"|\"taken over by another process\"|\n"
    L"                \"signalled, taken again at once\")\n"
    L"user set        guid, result (UpdateUserInfo's), fields [the names set]\n"
    L"items           user, type, result, source (\"area\"|\"store\"), items [text, ...]\n"
    L"records list    keyId, file, records [{name, value, qualifier}]\n"
    L"records get     keyId, name, qualifier, value\n"
    L"records add     operation, keyId, file, result, resultHex, resultName (so also records update,\n"
    L"records del     records del and records drop)\n"
    L"records update  as records add\n"
    L"records drop    as records add\n"
    L"records read-image  file, size, keyId (the image's own), passedKeyId (with the call),\n"
    L"                records [{name, value, qualifier}]\n"
    L"codes           codes [{code (number), hex, name, meaning, known}]\n"
    L"dump            area {name, present, header, lock {name, state, holder}, slots [...], maps [{type,\n"
    L"                slot, result, resultHex, resultName, entries {key: value}}]}, identity {name, present,\n"
    L"                status, idLength, identity, workMode, answer, answerHex, accepted, identityText},\n"
    L"                configFiles (as config list), recordFolder (as records ls), and with a key block\n"
    L"                recordLists [{keyId, result, resultHex, resultName, records [{name, value, qualifier}]}]\n"
    L"config list     configFiles [{path, present, entries [{section, key, value, readOnly}]}]\n"
    L"records ls      recordFolder {path, listed, problem, files [{name, keyId, size, attributes, list}]}\n"
    L"version         version, modules [{file, role, found, path, version, standIn}]\n"
    L"doctor          failures, checks [{level (\"ok\"|\"warn\"|\"fail\"), subject, text, result, resultName}]\n";

namespace {

// Expands to two initialisers of a CommandSpec, the array and its element count, so a new option
// needs no count changed by hand. The argument must be a real array; with a pointer, sizeof would
// give a wrong count.
#define QUD_OPTIONS(a) a, sizeof a / sizeof a[0]
// Fills the same two places for a command without options, since C++ has no empty array to take
// the size of.
#define QUD_NO_OPTIONS nullptr, 0
// One OptionSpec shared by the commands that report something, which keeps their help text the
// same. A command that gains it also needs its members described in kJsonHelp.
#define QUD_JSON_OPTION \
  { L"json", nullptr, L"print one JSON document on standard output (schema: quixud help json)" }

const OptionSpec kHostOptions[] = {
    {L"identity", L"HEX", L"also create the verified identity area with this identity (1 to 64 bytes)"},
    {L"status", L"N", L"the identity area's status word (default 1 with --identity, else 0)"},
    {L"work-mode", L"N", L"the identity area's work mode (default 0)"},
    {L"identity-only", nullptr, L"create only the identity area, not the policy area"},
    {L"seconds", L"N", L"stop after N seconds"},
    {L"ignore-stdin", nullptr, L"do not stop at the end of standard input"},
};
const OptionSpec kAreaOptions[] = {QUD_JSON_OPTION};
const OptionSpec kPolicyGetOptions[] = {
    {L"status", L"N", L"policy status (default 0; the area serves only 0)"},
    {L"show-secrets", nullptr, L"show UserPwd and QuixPin of the user map unmasked"},
    QUD_JSON_OPTION,
};
const OptionSpec kPolicySetOptions[] = {
    {L"status", L"N", L"policy status (default 0; the area serves only 0)"},
    {L"empty", nullptr, L"publish an empty map (no KEY=VALUE given)"},
    QUD_JSON_OPTION,
};
const OptionSpec kUnlockOptions[] = {
    {L"force", nullptr, L"release without asking when the lock cannot be taken"},
    {L"wait", L"SECONDS", L"how long to try to take the lock first (default 3)"},
    QUD_JSON_OPTION,
};
const OptionSpec kIdentityOptions[] = {QUD_JSON_OPTION};
const OptionSpec kUserShowOptions[] = {
    {L"show-secrets", nullptr, L"show UserPwd and QuixPin unmasked"},
    QUD_JSON_OPTION,
};
const OptionSpec kUserSetOptions[] = {
    {L"new", nullptr, L"start from an empty record instead of the current one"},
    QUD_JSON_OPTION,
};
const OptionSpec kValueGetOptions[] = {
    {L"user", L"GUID", L"a value of this user's record (else the agent's configuration)"},
    {L"number", nullptr, L"read the value as a number"},
    {L"show-secrets", nullptr, L"show UserPwd and QuixPin unmasked"},
    QUD_JSON_OPTION,
};
const OptionSpec kValueSetOptions[] = {
    {L"user", L"GUID", L"a value of this user's record (else the agent's configuration)"},
    {L"number", nullptr, L"write VALUE as a number (decimal, -2147483648 to 4294967295)"},
    QUD_JSON_OPTION,
};
// --user is required although only the store uses it, because whether the area or the store
// answers is not known before the call.
const OptionSpec kItemsOptions[] = {
    {L"user", L"GUID", L"the user's GUID {8-4-4-4-12} (used when the store answers)", kOptionRequired},
    QUD_JSON_OPTION,
};

// Expands to two complete entries with a comma between them, so it stands in an array like a
// single one and adds 2 to the count. Both forms carry the same key block: 24 bytes are 48
// hexadecimal digits. kOptionOneOf marks them as alternatives, so neither is marked required by
// itself.
#define QUD_KEY_OPTIONS                                                                                    \
  {L"key-file", L"PATH", L"the key block: a file of 24 bytes or 48 hexadecimal digits", kOptionOneOf}, { \
    L"key-hex", L"HEX",                                                                                    \
        L"the key block as 48 hexadecimal digits (other processes see it; prefer --key-file)",             \
        kOptionOneOf                                                                                       \
  }

const OptionSpec kRecordsListOptions[] = {QUD_KEY_OPTIONS, QUD_JSON_OPTION};
const OptionSpec kRecordsMatchOptions[] = {
    {L"name", L"TEXT", L"the record's name", kOptionRequired},
    {L"qualifier", L"TEXT", L"the record's qualifier (default empty)"},
    QUD_KEY_OPTIONS,
    QUD_JSON_OPTION,
};
const OptionSpec kRecordsGetOptions[] = {
    {L"name", L"TEXT", L"the record's name", kOptionRequired},
    {L"qualifier", L"TEXT", L"the record's qualifier (default empty)"},
    QUD_KEY_OPTIONS,
    QUD_JSON_OPTION,
};
const OptionSpec kRecordsValueOptions[] = {
    {L"name", L"TEXT", L"the record's name", kOptionRequired},
    {L"value", L"TEXT", L"the record's value", kOptionRequired},
    {L"qualifier", L"TEXT", L"the record's qualifier (default empty)"},
    QUD_KEY_OPTIONS,
    QUD_JSON_OPTION,
};
const OptionSpec kRecordsAddOptions[] = {
    {L"name", L"TEXT", L"the record's name", kOptionRequired},
    {L"value", L"TEXT", L"the record's value", kOptionRequired},
    {L"qualifier", L"TEXT", L"the record's qualifier (default empty)"},
    {L"replace", nullptr, L"start afresh a list that this key cannot read (its records are lost)"},
    QUD_KEY_OPTIONS,
    QUD_JSON_OPTION,
};
const OptionSpec kRecordsDropOptions[] = {
    {L"force", nullptr, L"remove the list without asking"},
    QUD_JSON_OPTION,
};
const OptionSpec kReadImageOptions[] = {
    {L"key-id", L"HEX32", L"the identifier passed with the call (default: the image's own)"},
    QUD_KEY_OPTIONS,
    QUD_JSON_OPTION,
};
const OptionSpec kCodesOptions[] = {QUD_JSON_OPTION};
const OptionSpec kDoctorOptions[] = {QUD_JSON_OPTION};
const OptionSpec kJsonOnlyOptions[] = {QUD_JSON_OPTION};
const OptionSpec kDumpOptions[] = {
    {L"key-file", L"PATH", L"also read every record list with this key block (24 bytes or 48 hexadecimal digits)"},
    {L"key-hex", L"HEX", L"the same as 48 hexadecimal digits (other processes see it; prefer --key-file)"},
    QUD_JSON_OPTION,
};
const OptionSpec kDemoOptions[] = {
    {L"keep", nullptr, L"keep the demo's temporary folder and print its path"},
};

const wchar_t kHostDetails[] =
    L"Creates the policy area \"Global\\{CC5D8E37-BACC-4503-926B-1513A6798D6E}\" and its lock\n"
    L"\"Global\\{00C96207-DED5-4242-8772-DAA15DE7057B}\" as the area's owner does, with the default\n"
    L"access list, and with --identity the verified identity area\n"
    L"\"Global\\{51E727AC-9252-4d29-9AFD-5665793C40F0}\". Holds them until Ctrl-C, the end of standard\n"
    L"input, or --seconds; they are gone when the host ends. Refuses to start when an area of the\n"
    L"same name already exists (another owner holds it). A host in the background of a shell, whose\n"
    L"input is at its end at once, needs --ignore-stdin (and --seconds, or Ctrl-C by its owner).\n";
const wchar_t kAreaDetails[] =
    L"Shows who holds the area's lock by its record (process, for how long, alive or dead), then\n"
    L"takes the lock (at most 1000 ms; a dead holder's is taken over), prints the header and, for\n"
    L"every defined slot, its\n"
    L"type, capacity, count and data offset, and releases the lock. A header that differs from the\n"
    L"expected one is printed and flagged; the command then fails.\n";
const wchar_t kPolicyGetDetails[] =
    L"Reads the map published under TYPE through the library's map exchange and prints its entries\n"
    L"in key order. The user map (type 165) holds the user's password and PIN: they are masked.\n";
const wchar_t kPolicySetDetails[] =
    L"Publishes a map of the given entries under TYPE, replacing the map published before, with the\n"
    L"library's own limits: 4 entries for the slots below 0x100000, 512 for the others, at most 511\n"
    L"characters per key and value.\n";
const wchar_t kUnlockDetails[] =
    L"Frees the policy area's lock when a process that ended while holding it left it taken. First\n"
    L"tries to take the lock for a few seconds; when that succeeds the lock was free and is given\n"
    L"back untouched. Otherwise it shows the holder the lock's record names: a dead holder's lock is\n"
    L"released at once, claimed through the record as a waiting process would. For a live holder, or\n"
    L"none recorded, it asks for confirmation on standard input (or takes --force) and then releases\n"
    L"the lock. Afterwards it lists the defined slots whose map is empty.\n";
const wchar_t kIdentityDetails[] =
    L"Shows the verified identity area's fields and what the library makes of them: the work mode\n"
    L"when an identity of 1 to 16 bytes is present (0 and 1 serve a user's values from the user\n"
    L"map, other modes from the store), or why no identity is accepted.\n";
const wchar_t kUserShowDetails[] =
    L"Reads the record through CUserData::GetUserInfo: from the user map when it belongs to GUID,\n"
    L"else from the store. The password and the PIN are masked unless --show-secrets is given.\n";
const wchar_t kUserSetDetails[] =
    L"Reads the current record of GUID (GetUserInfo; with --new an empty one), sets the given\n"
    L"fields (FIELD is a user-map key such as UserName, UserPwd, AuthenMode), and saves and\n"
    L"publishes it with CUserData::UpdateUserInfo. Values are never echoed for UserPwd and QuixPin.\n";
const wchar_t kValueDetails[] =
    L"CUserData::GetValue / SetValue. Without --user the key is a value of the agent's configuration\n"
    L"files; with --user a value of that user's record (read from the user map in work modes 0 and 1,\n"
    L"else from the store; written to the store and, when the map is that user's and holds the key,\n"
    L"to the user map).\n";
const wchar_t kValueSetDetails[] =
    L"CUserData::SetValue. Without --user the key is a value of the agent's configuration files; with\n"
    L"--user a value of that user's record, written to the store and, when the user map is that user's\n"
    L"and holds the key, to the map. After the call the tool reads back what it can see (the store's\n"
    L"value, the user map's owner) and says in one line what happened: stored (and whether the user map\n"
    L"changed, and why not), refused before anything was written (the rule), or not stored (for a\n"
    L"configuration file: the file, its folder and the system's reason). Exits 0 when the value is\n"
    L"stored everywhere it belongs (a map of another user, or one without the key, is left alone by\n"
    L"design), 1 when it was refused or not stored, or the map's lock was busy. A number field of the\n"
    L"user record (AuthenMode, ...) and --number take a 32-bit decimal number, -2147483648 to\n"
    L"4294967295, as user set does; anything else is bad usage (exit 2).\n";
const wchar_t kItemsDetails[] =
    L"CUserData::GetPolicyItemList: the items of the policy item map (type 318) whose value is\n"
    L"TYPE, or the store's answer when the area has nothing.\n";
const wchar_t kRecordsDetails[] =
    L"The protected record list of the 16-byte key identifier KEYID (32 hexadecimal digits),\n"
    L"through IUData. The key block is given with --key-file or --key-hex and is never printed.\n";
const wchar_t kRecordsAddDetails[] =
    L"The protected record list of the 16-byte key identifier KEYID (32 hexadecimal digits),\n"
    L"through IUData::AddRecord. The key block is given with --key-file or --key-hex and is never\n"
    L"printed. The list is read first with the same key: when it exists but this key cannot read it\n"
    L"(another key block, or a damaged file), AddRecord would start it afresh and lose its records, so\n"
    L"the command stops with exit 1 unless --replace is given. The record folder must exist.\n";
const wchar_t kRecordsDropDetails[] =
    L"Deletes the record file of the 16-byte key identifier KEYID (32 hexadecimal digits) through\n"
    L"IUData::DelRecordFile, whatever records it holds. Needs no key block: the file is removed\n"
    L"unread. Names the file and its size and asks for confirmation on standard input first (or takes\n"
    L"--force), then says what it removed. 0xC2010000 when there is no such file.\n";
const wchar_t kReadImageDetails[] =
    L"Reads FILE, a copy of a record file (any path; nothing of the record folder is touched), into\n"
    L"memory and lists its records through IUData::GetRecordsFromBuffer. The library derives the key\n"
    L"from the identifier in the image's own header; --key-id only changes the identifier passed\n"
    L"with the call. The key block is given with --key-file or --key-hex and is never printed.\n";
const wchar_t kCodesDetails[] =
    L"Without CODE, lists every result code the tool knows; with CODE (0x-hexadecimal, hexadecimal\n"
    L"digits without 0x such as C31A0006, or decimal), explains that one. A system error code that the\n"
    L"table does not hold is explained by the system's own message text. Digits alone are read as\n"
    L"decimal unless there are eight of them (the form in which codes are printed).\n";
const wchar_t kDoctorDetails[] =
    L"Checks what the library needs on this machine and prints one line per check, ok, warn or fail,\n"
    L"with what to do: the policy area and its header, the area's lock, the verified identity area,\n"
    L"the store library and the base library (found, loaded, their versions), the log folder (absent\n"
    L"means logging is off) and the record folder (writable). A lock that no one releases within\n"
    L"1000 ms fails, as every map operation then does. Exits 0 when nothing fails, else 1. When a\n"
    L"module the tool needs is missing, only that is reported, as a failed check.\n";
const wchar_t kDumpDetails[] =
    L"Prints the whole state the library works on, read as it stands: the policy area's header and\n"
    L"directory with every published map's entries (UserPwd and QuixPin of the user map masked), the\n"
    L"lock's state (tried for 100 ms) and its recorded holder, the verified identity area, the three\n"
    L"configuration files' keys and values (the protection switches marked read-only), and the files of\n"
    L"the record folder (names, sizes, attributes). The lists' records only with --key-file or\n"
    L"--key-hex, read with that key block (a list of another key shows its result). What is absent is\n"
    L"reported as absent; exits 0 whenever the dump could be made.\n";
const wchar_t kConfigListDetails[] =
    L"Lists every key of every section of the agent's three configuration files (MaConfig.dll,\n"
    L"KeyConfig.sys and Data\\GlobalConfig.sys), as they stand; the protection switches are marked\n"
    L"read-only, as the library never writes them. MaConfig.dll's values are its hexadecimal text.\n";
const wchar_t kRecordsLsDetails[] =
    L"Lists the files of the record folder: the record lists (named by their key identifier), their\n"
    L"sizes and attributes, and any other file there. Needs no key block; nothing is read or deciphered.\n";
// The demo creates areas under the same fixed names as "host", so the two cannot run side by side.
const wchar_t kDemoDetails[] =
    L"In one process: creates the policy area and an identity area with work mode 0, points the\n"
    L"stand-in store and base library at a temporary folder, and walks a user's GetValue of\n"
    L"\"UserName\" step by step, then a named value write, a policy item list and a protected record\n"
    L"list. Exits 0 only when every step gave the expected result. Needs the fixed area names free.\n";

const CommandSpec kCommands[] = {
    {L"host", L"", 0, 0, QUD_OPTIONS(kHostOptions),
     L"act as the area's owner: create the policy area (and an identity area) and hold them", kHostDetails,
     RunHost, L"quixud host --identity 00112233445566778899AABBCCDDEEFF --work-mode 0 --seconds 120"},
    {L"area", L"", 0, 0, QUD_OPTIONS(kAreaOptions), L"show the policy area's header and directory",
     kAreaDetails, RunArea, L"quixud area --json"},
    {L"policy get", L"TYPE", 1, 1, QUD_OPTIONS(kPolicyGetOptions), L"read the map published under TYPE",
     kPolicyGetDetails, RunPolicyGet, L"quixud policy get 318"},
    {L"policy set", L"TYPE KEY=VALUE...", 1, -1, QUD_OPTIONS(kPolicySetOptions), L"publish a map under TYPE",
     kPolicySetDetails, RunPolicySet, L"quixud policy set 318 Printer=3 Usb=5"},
    {L"unlock", L"", 0, 0, QUD_OPTIONS(kUnlockOptions),
     L"release a policy area lock left taken by a dead process", kUnlockDetails, RunUnlock,
     L"quixud unlock --wait 5"},
    {L"identity", L"", 0, 0, QUD_OPTIONS(kIdentityOptions), L"show what the verified identity area reports",
     kIdentityDetails, RunIdentity, L"quixud identity"},
    {L"user show", L"GUID", 1, 1, QUD_OPTIONS(kUserShowOptions), L"show a user's record (GetUserInfo)",
     kUserShowDetails, RunUserShow, L"quixud user show {6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
    {L"user set", L"GUID FIELD=VALUE...", 2, -1, QUD_OPTIONS(kUserSetOptions),
     L"change fields of a user's record (UpdateUserInfo)", kUserSetDetails, RunUserSet,
     L"quixud user set {6F9619FF-8B86-D011-B42D-00C04FC964FF} UserName=Ada AuthenMode=2"},
    {L"value get", L"KEY", 1, 1, QUD_OPTIONS(kValueGetOptions), L"read a named value (GetValue)",
     kValueDetails, RunValueGet, L"quixud value get UserName --user {6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
    {L"value set", L"KEY VALUE", 2, 2, QUD_OPTIONS(kValueSetOptions), L"write a named value (SetValue)",
     kValueSetDetails, RunValueSet, L"quixud value set LastLogon 2024/01/05-13:07:09"},
    {L"items", L"TYPE", 1, 1, QUD_OPTIONS(kItemsOptions),
     L"list the policy items of TYPE (GetPolicyItemList)", kItemsDetails, RunItems,
     L"quixud items 3 --user {6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
    {L"records list", L"KEYID", 1, 1, QUD_OPTIONS(kRecordsListOptions),
     L"list the records of a key identifier", kRecordsDetails, RunRecordsList,
     L"quixud records list 0F1E2D3C4B5A69788796A5B4C3D2E1F0 --key-file key.bin"},
    {L"records get", L"KEYID", 1, 1, QUD_OPTIONS(kRecordsGetOptions), L"show the value of one record",
     kRecordsDetails, RunRecordsGet, L"quixud records get 0F1E2D3C4B5A69788796A5B4C3D2E1F0 --name Printer --qualifier office --key-file key.bin"},
    {L"records add", L"KEYID", 1, 1, QUD_OPTIONS(kRecordsAddOptions), L"append a record", kRecordsAddDetails,
     RunRecordsAdd, L"quixud records add 0F1E2D3C4B5A69788796A5B4C3D2E1F0 --name Printer --value on --qualifier office --key-file key.bin"},
    {L"records update", L"KEYID", 1, 1, QUD_OPTIONS(kRecordsValueOptions), L"change the value of a record",
     kRecordsDetails, RunRecordsUpdate,
     L"quixud records update 0F1E2D3C4B5A69788796A5B4C3D2E1F0 --name Printer --value off --qualifier office --key-file key.bin"},
    {L"records del", L"KEYID", 1, 1, QUD_OPTIONS(kRecordsMatchOptions), L"remove a record", kRecordsDetails,
     RunRecordsDel, L"quixud records del 0F1E2D3C4B5A69788796A5B4C3D2E1F0 --name Printer --qualifier office --key-file key.bin"},
    {L"records drop", L"KEYID", 1, 1, QUD_OPTIONS(kRecordsDropOptions), L"remove the whole list (its file)", kRecordsDropDetails,
     RunRecordsDrop, L"quixud records drop 0F1E2D3C4B5A69788796A5B4C3D2E1F0"},
    {L"records read-image", L"FILE", 1, 1, QUD_OPTIONS(kReadImageOptions),
     L"list the records of a copy of a record file", kReadImageDetails, RunRecordsReadImage,
     L"quixud records read-image copy.udr --key-file key.bin"},
    {L"codes", L"[CODE]", 0, 1, QUD_OPTIONS(kCodesOptions), L"explain result codes", kCodesDetails, RunCodes,
     L"quixud codes C31A0006", kCommandNoAgent},
    {L"doctor", L"", 0, 0, QUD_OPTIONS(kDoctorOptions), L"check the machine's state for the library, with what to do",
     kDoctorDetails, RunDoctor, L"quixud doctor"},
    {L"dump", L"", 0, 0, QUD_OPTIONS(kDumpOptions),
     L"print the whole state: area, maps, lock, identity, configuration, record lists", kDumpDetails, RunDump,
     L"quixud dump --json"},
    {L"config list", L"", 0, 0, QUD_OPTIONS(kJsonOnlyOptions),
     L"list the keys and values of the three configuration files", kConfigListDetails, RunConfigList,
     L"quixud config list"},
    {L"records ls", L"", 0, 0, QUD_OPTIONS(kJsonOnlyOptions), L"list the record lists in the record folder",
     kRecordsLsDetails, RunRecordsLs, L"quixud records ls"},
    {L"demo", L"", 0, 0, QUD_OPTIONS(kDemoOptions), L"walk the library's typical call in a private world",
     kDemoDetails, RunDemo, L"quixud demo --keep"},
};

}  // namespace

// The way to the table for code outside this unnamed namespace. count must not be null, as it is
// written unconditionally.
const CommandSpec* CommandTable(size_t* count) {
  *count = sizeof kCommands / sizeof kCommands[0];
  // The table is static: the pointer stays valid while the program runs, and the caller must not
  // free it.
  return kCommands;
}

}  // namespace quixud
