// The stand-in's small database: profile files in the store folder, env
// QUIX_STORE_DIR, else the folder of Lodestore.dll + "\store" (created on the
// first write; its parent must exist). The files are UTF-16 (created with a
// byte-order mark, so that any text survives); every value is written in
// double quotes, which the profile functions strip on reading, so leading and
// trailing blanks survive too. A value cannot hold a line break.
//
//   Users.ini        one section per user, named by the user's GUID (letter
//                    case ignored); keys: the 16 field names of _LS_USER_INFO
//                    ("UserGUID", "UserName", ... "LogonTime"), numbers as
//                    decimal text.
//   PolicyItems.ini  one section per user and policy type, named
//                    "<UserGUID>:<nType>" (nType in decimal); every key of the
//                    section is one item, its value the item's name, in file
//                    order. Key names are free, e.g.
//                        [{6F1C...}:318]
//                        Item1="USB"
//                        Item2="Print"
//                    Seed it with WritePrivateProfileStringW or by writing the
//                    file.
//   DsgReadTimes.ini one section per first text, one key per second text, the
//                    read count in decimal.
//
// Every operation returns 1 for success and 0 for failure (absent user, key
// or list included). Concurrent writers in several processes are not
// serialised beyond what the profile functions do.
#pragma once

#include <list>
#include <string>

#include "QuixUserData.h"

namespace lodestore {

// Saves all 16 fields under record->UserGUID (which must not be empty).
int SaveUser(const _LS_USER_INFO* record);
// Fills every field from the user's section; a field the section lacks is
// left empty or 0. 0 when the user is unknown.
int LoadUser(const wchar_t* userGuid, _LS_USER_INFO* record);
// One field by its name (exact), as stored, into value (512 characters).
int GetUserValue(const wchar_t* keyName, wchar_t* value, const wchar_t* userGuid);
// Stores one field by its name (exact), creating the user when needed.
int SetUserValue(const wchar_t* userGuid, const wchar_t* keyName, const wchar_t* value);
// Appends the item names of (userGuid, type) to list; 0 when there are none.
int AppendPolicyItems(const wchar_t* userGuid, int type, std::list<std::wstring>* list);

int SetReadTimes(const wchar_t* first, const wchar_t* second, int times);
// The stored count; 0 when none is stored.
int GetReadTimes(const wchar_t* first, const wchar_t* second);
// 1 when a count was stored and is now removed.
int DelReadTimes(const wchar_t* first, const wchar_t* second);

}  // namespace lodestore
