/*
 * Turns the raw bytes of a 32-bit PE file into its lists of exports and imports. ReadPeImage walks
 * the headers in file order, loads the section table, and only then follows the two directories,
 * because their addresses are relative to the loaded image and RvaToOffset needs the sections to
 * turn them into file offsets. Reads go through Reader, which refuses to leave the buffer, so
 * truncated input ends in an error text and false. The image may be partly filled by then, so its
 * contents count only after a true result.
 */
#include "PeImage.h"

namespace qudtest {
namespace {

constexpr uint16_t kDosMagic = 0x5A4D;    // "MZ"
constexpr uint32_t kPeSignature = 0x4550;  // "PE\0\0"
constexpr uint16_t kPe32Magic = 0x10B;
constexpr size_t kDosLfanewOffset = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kOptDataDirCountOffset = 92;
constexpr size_t kOptDataDirOffset = 96;
constexpr uint32_t kExportDir = 0;
constexpr uint32_t kImportDir = 1;
constexpr size_t kImportDescriptorSize = 20;
constexpr uint32_t kOrdinalFlag = 0x80000000u;

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}
  // The remaining length is compared, not at + 2, which could wrap for a huge offset. With 10
  // bytes, at = 9 leaves 1 and fails, while at = 8 succeeds.
  bool U16(size_t at, uint16_t* v) const {
    if (at > b_.size() || b_.size() - at < 2) return false;
    *v = static_cast<uint16_t>(b_[at] | (b_[at + 1] << 8));
    return true;
  }
  bool U32(size_t at, uint32_t* v) const {
    if (at > b_.size() || b_.size() - at < 4) return false;
    *v = static_cast<uint32_t>(b_[at]) | (static_cast<uint32_t>(b_[at + 1]) << 8) |
         (static_cast<uint32_t>(b_[at + 2]) << 16) | (static_cast<uint32_t>(b_[at + 3]) << 24);
    return true;
  }
  // True only when a zero byte ends the text inside the buffer; otherwise s holds the characters
  // read so far and the result is false.
  bool String(size_t at, std::string* s) const {
    s->clear();
    for (size_t i = at; i < b_.size(); ++i) {
      if (b_[i] == 0) return true;
      s->push_back(static_cast<char>(b_[i]));
    }
    return false;
  }

 private:
  const std::vector<uint8_t>& b_;
};

struct Section {
  uint32_t va, vsize, rawSize, rawOffset;
};

bool RvaToOffset(const std::vector<Section>& sections, uint32_t rva, size_t* offset) {
  for (const Section& s : sections) {
    // The larger size decides which section owns the address. With va 0x1000, vsize 0x1800,
    // rawSize 0x1000 and rawOffset 0x400, rva 0x1200 gives offset 0x600, while 0x2200 belongs to
    // the section but lies past its file data and fails.
    const uint32_t span = s.vsize > s.rawSize ? s.vsize : s.rawSize;
    if (rva >= s.va && rva - s.va < span) {
      if (rva - s.va >= s.rawSize) return false;  // not backed by the file
      *offset = static_cast<size_t>(s.rawOffset) + (rva - s.va);
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReadPeImage(const std::vector<uint8_t>& bytes, PeImage* image, std::string* error) {
  const Reader r(bytes);
  auto fail = [error](const char* what) {
    *error = what;
    return false;
  };
  uint16_t magic = 0;
  uint32_t lfanew = 0, signature = 0;
  if (!r.U16(0, &magic) || magic != kDosMagic) return fail("no DOS header");
  if (!r.U32(kDosLfanewOffset, &lfanew) || !r.U32(lfanew, &signature) ||
      signature != kPeSignature) {
    return fail("no PE signature");
  }
  const size_t coff = static_cast<size_t>(lfanew) + 4;
  uint16_t sectionCount = 0, optSize = 0, optMagic = 0;
  if (!r.U16(coff, &image->machine) || !r.U16(coff + 2, &sectionCount) ||
      !r.U16(coff + 16, &optSize)) {
    return fail("COFF header cut short");
  }
  const size_t opt = coff + kCoffHeaderSize;
  if (!r.U16(opt, &optMagic) || optMagic != kPe32Magic) return fail("not a PE32 image");
  uint32_t dirCount = 0;
  // Slot 0 is the export directory and slot 1 the import directory, so a count below 2 is refused.
  if (!r.U32(opt + kOptDataDirCountOffset, &dirCount) || dirCount <= kImportDir) {
    return fail("no import directory slot");
  }
  uint32_t exportRva = 0, importRva = 0;
  if (!r.U32(opt + kOptDataDirOffset + 8 * kExportDir, &exportRva) ||
      !r.U32(opt + kOptDataDirOffset + 8 * kImportDir, &importRva)) {
    return fail("data directories cut short");
  }

  std::vector<Section> sections(sectionCount);
  for (size_t i = 0; i < sectionCount; ++i) {
    // The section table follows the optional header, whose length comes from the COFF header and
    // is not a fixed size.
    const size_t at = opt + optSize + i * kSectionHeaderSize;
    Section& s = sections[i];
    if (!r.U32(at + 8, &s.vsize) || !r.U32(at + 12, &s.va) || !r.U32(at + 16, &s.rawSize) ||
        !r.U32(at + 20, &s.rawOffset)) {
      return fail("section table cut short");
    }
  }

  image->exportFunctionCount = 0;
  image->exportNames.clear();
  if (exportRva != 0) {
    size_t dir = 0, names = 0;
    uint32_t nameCount = 0, namesRva = 0;
    if (!RvaToOffset(sections, exportRva, &dir) || !r.U32(dir + 20, &image->exportFunctionCount) ||
        !r.U32(dir + 24, &nameCount) || !r.U32(dir + 32, &namesRva)) {
      return fail("export directory unreadable");
    }
    if (nameCount != 0 && !RvaToOffset(sections, namesRva, &names)) {
      return fail("export name table unreadable");
    }
    for (uint32_t i = 0; i < nameCount; ++i) {
      uint32_t nameRva = 0;
      size_t at = 0;
      std::string name;
      // Only the start of the table was translated; later entries are reached by file offset, four
      // bytes apart.
      if (!r.U32(names + 4 * static_cast<size_t>(i), &nameRva) ||
          !RvaToOffset(sections, nameRva, &at) || !r.String(at, &name)) {
        return fail("export name unreadable");
      }
      image->exportNames.push_back(name);
    }
  }

  image->imports.clear();
  if (importRva != 0) {
    size_t desc = 0;
    if (!RvaToOffset(sections, importRva, &desc)) return fail("import directory unreadable");
    for (;; desc += kImportDescriptorSize) {
      uint32_t lookupRva = 0, nameRva = 0, thunkRva = 0;
      if (!r.U32(desc, &lookupRva) || !r.U32(desc + 12, &nameRva) ||
          !r.U32(desc + 16, &thunkRva)) {
        return fail("import descriptor cut short");
      }
      // An all-zero descriptor ends the list; no count is stored for it.
      if (lookupRva == 0 && nameRva == 0 && thunkRva == 0) break;
      PeImport imp;
      size_t at = 0, entries = 0;
      if (!RvaToOffset(sections, nameRva, &at) || !r.String(at, &imp.dll)) {
        return fail("import DLL name unreadable");
      }
      // Without a lookup table the thunk table is read instead; in a file that is not bound in
      // advance it holds the same entries.
      if (!RvaToOffset(sections, lookupRva != 0 ? lookupRva : thunkRva, &entries)) {
        return fail("import lookup table unreadable");
      }
      for (;; entries += 4) {
        uint32_t entry = 0;
        if (!r.U32(entries, &entry)) return fail("import lookup table cut short");
        if (entry == 0) break;
        // The top bit selects import by ordinal: 0x8000000C yields ordinal 12. Otherwise the entry
        // is the address of a hint and name.
        if (entry & kOrdinalFlag) {
          imp.ordinals.push_back(static_cast<uint16_t>(entry & 0xFFFF));
        } else {
          std::string name;
          if (!RvaToOffset(sections, entry, &at) || !r.String(at + 2, &name)) {  // after the hint
            return fail("import name unreadable");
          }
          imp.names.push_back(name);
        }
      }
      image->imports.push_back(imp);
    }
  }
  return true;
}

}  // namespace qudtest
