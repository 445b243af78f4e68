// Where the agent's base library keeps the files the library reads and
// writes, for the tool's messages. The base library decides; the tool only
// asks it, as the library does.
#pragma once

#include <cstdint>
#include <string>

namespace quixud {

// The record file of a 16-byte key identifier.
std::wstring RecordFilePath(const uint8_t* keyId);
// "installation directory X, key directory Y".
std::wstring ConfigDirectories();

}  // namespace quixud
