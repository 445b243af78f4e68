// A reader of the export and import tables of a 32-bit PE file, from the
// file's bytes. Every offset and count is checked against the bytes before
// it is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qudtest {

struct PeImport {
  std::string dll;
  std::vector<uint16_t> ordinals;  // entries bound by ordinal
  std::vector<std::string> names;  // entries bound by name
};

struct PeImage {
  uint16_t machine = 0;
  uint32_t exportFunctionCount = 0;      // slots of the export address table
  std::vector<std::string> exportNames;  // names of the export name table
  std::vector<PeImport> imports;
};

// Parses a PE32 image; false with *error set when the bytes are not one.
bool ReadPeImage(const std::vector<uint8_t>& bytes, PeImage* image, std::string* error);

}  // namespace qudtest
