// The record lists as the record commands and dump read them: the key block
// the operator gives, and a whole list read with it.
#pragma once

#include <cstdint>
#include <vector>

#include "Cli.h"
#include "KeyBlock.h"
#include "QuixUserData.h"

namespace quixud {

class JsonWriter;

// The key block of --key-file or --key-hex (exactly one of them). False on
// bad usage, reported (*exitCode = 2).
bool LoadKey(const Invocation& args, Io& io, KeyBlock* key, int* exitCode);

// Reads the whole list of keyId with the active key block (ActiveKeyBlock):
// the count, then the records (GetRecords' count-then-read).
uint32_t ReadAll(IUData* data, const std::vector<uint8_t>& keyId, std::vector<_UD_RECORD>* records);
// The same through an instance of its own.
uint32_t ReadRecordList(const std::vector<uint8_t>& keyId, std::vector<_UD_RECORD>* records);

// "  [0] name="..." value="..." qualifier="..."" per record.
void PrintRecords(OutStream& out, const std::vector<_UD_RECORD>& records);
// "records": [{name, value, qualifier}].
void RecordsJson(JsonWriter& json, const std::vector<_UD_RECORD>& records);

}  // namespace quixud
