// Where the agent's base library keeps the files the library reads and
// writes, for the tool's messages. The base library decides; the tool only
// asks it, as the library does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quixud {

// The record file of a 16-byte key identifier.
std::wstring RecordFilePath(const uint8_t* keyId);
// "installation directory X, key directory Y".
std::wstring ConfigDirectories();

// The configuration file that a key without a user is written to, as the
// library routes it: LastLogon to KeyConfig.sys in the key directory;
// ServerAddress and installServerIP to MaConfig.dll in the installation
// directory while that file exists; every other key to Data\GlobalConfig.sys
// in the installation directory.
struct ConfigFileOfKey {
  std::wstring folder;  // the folder the file must stand in
  std::wstring path;
};
ConfigFileOfKey ConfigFileOf(const std::wstring& key);

// The three configuration files, present or not: MaConfig.dll,
// KeyConfig.sys, Data\GlobalConfig.sys.
std::vector<ConfigFileOfKey> ConfigFiles();

// The folder that holds the record files.
std::wstring RecordFolder();

// Why the file cannot be written, as the system says: its folder is missing
// or is a file, or opening the file for writing fails. Empty when the
// system names no reason.
std::wstring WriteTrouble(const ConfigFileOfKey& file);

}  // namespace quixud
