// What quixud dump, config list and records ls show: the configuration
// files' keys and the record folder's files, read as they stand (nothing is
// written, nothing deciphered).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quixud {

class JsonWriter;
class OutStream;

struct ConfigEntry {
  std::wstring section;
  std::wstring key;
  std::wstring value;
  bool readOnly;  // a protection switch: never written through the library
};

struct ConfigFileListing {
  std::wstring path;
  bool present = false;
  std::vector<ConfigEntry> entries;
};

// The three configuration files, each with every key of every section.
std::vector<ConfigFileListing> ListConfigFiles();
void PrintConfig(OutStream& out, const std::vector<ConfigFileListing>& files);
void ConfigJson(JsonWriter& json, const std::vector<ConfigFileListing>& files);

struct RecordFileEntry {
  std::wstring name;     // "<32 hexadecimal digits>.udr"
  std::wstring keyId;    // the identifier its name gives, or "" for another file
  uint64_t size = 0;
  uint32_t attributes = 0;
};

struct RecordFolderListing {
  std::wstring folder;
  std::wstring problem;  // "" when the folder could be listed
  std::vector<RecordFileEntry> files;
};

RecordFolderListing ListRecordFolder();
void PrintRecordFolder(OutStream& out, const RecordFolderListing& listing);
void RecordFolderJson(JsonWriter& json, const RecordFolderListing& listing);

}  // namespace quixud
