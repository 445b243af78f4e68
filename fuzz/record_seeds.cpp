// Writes the seed inputs of the record file's fuzz targets, made with the
// targets' own cipher (record_fuzz_ops.h):
//   record_seeds IMAGE_DIR FILE_DIR EDIT_DIR
// IMAGE_DIR gets whole images: a few records, no records, a data area full of
// long records, a data area full of empty ones. FILE_DIR gets the file mode's
// description of a few records. EDIT_DIR gets fuzz_record_edit's description
// of a nearly full list and changes that fit it and that do not.
#include <cstdio>
#include <string>
#include <vector>

#include "record_fuzz_ops.h"

namespace {

namespace rf = qud::records;

constexpr uint8_t kSalt = 0x5A;

// One record's bytes as _UD_RECORD holds them (host order, zero-terminated).
void SetText(std::vector<uint8_t>* records, size_t r, size_t field, const std::u16string& text) {
  uint8_t* at = records->data() + r * rf::kRecordBytes + field;
  for (size_t i = 0; i < text.size(); ++i) std::memcpy(at + 2 * i, &text[i], 2);
}

struct List {
  const char* name;
  std::vector<uint8_t> records;
  size_t count;
};

List MakeList(const char* name, size_t count, size_t nameUnits, size_t valueUnits,
              size_t qualifierUnits) {
  List list{name, std::vector<uint8_t>(count * rf::kRecordBytes + 1, 0), count};
  for (size_t r = 0; r < count; ++r) {
    SetText(&list.records, r, rf::kNameOffset, std::u16string(nameUnits, u'A' + r % 26));
    SetText(&list.records, r, rf::kValueOffset, std::u16string(valueUnits, u'v'));
    SetText(&list.records, r, rf::kQualifierOffset, std::u16string(qualifierUnits, u'q'));
  }
  return list;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The file mode's input for a list: per text a length byte and its units.
std::vector<uint8_t> Describe(const List& list) {
  std::vector<uint8_t> in{kSalt};
  for (size_t r = 0; r < list.count; ++r) {
    for (size_t off : recfuzz::kFields) {
      const uint8_t* text = list.records.data() + r * rf::kRecordBytes + off;
      const size_t units = rf::TextUnits(text, 0);
      in.push_back(static_cast<uint8_t>(units));
      in.insert(in.end(), text, text + 2 * units);
    }
  }
  return in;
}

// fuzz_record_edit's input (its header comment): 36 records of 1130 bytes
// (280 bytes free), then an append that fits, a value change that outgrows
// the area and one that fits, a removal, a lookup, and an append of three
// records that outgrows it.
std::vector<uint8_t> NearlyFullEdits() {
  std::vector<uint8_t> in{kSalt, 36};
  const auto text = [&in](size_t units, uint8_t unit) {
    in.push_back(static_cast<uint8_t>(units));
    for (size_t i = 0; i < units; ++i) in.insert(in.end(), {unit, 0});
  };
  for (uint8_t r = 0; r < 36; ++r) {
    in.push_back(0);  // shape: as the builder writes
    text(255, static_cast<uint8_t>('A' + r % 26));
    text(50, 'v');
    text(255, 'q');
  }
  in.insert(in.end(), {0, 0});               // the count as written, nothing behind
  in.insert(in.end(), {0, 1, 0, 0, 0, 0});   // append one empty record
  in.insert(in.end(), {2, 0x11, 3, 0xFF});   // change record 3's value, names in other case
  text(255, 'w');                            //   to 255 units: 410 bytes more
  in.insert(in.end(), {2, 0x11, 5, 0});      // change record 5's value
  text(60, 'w');                             //   to 60 units: 20 bytes more
  in.insert(in.end(), {1, 1, 0, 0x55});      // remove record 0
  in.insert(in.end(), {3, 1, 7, 0});         // look record 7's value up
  in.insert(in.end(), {0, 3});               // append three records of 1210 bytes
  for (int r = 0; r < 3; ++r) {
    in.push_back(0);
    for (int t = 0; t < 3; ++t) text(200, 'n');
  }
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  // 80 x (10 + 2 x 251) and 4096 x 10 bytes fill the data area exactly.
  const List lists[] = {MakeList("few", 3, 5, 2, 1), MakeList("none", 0, 0, 0, 0),
                        MakeList("full-long", 80, 200, 50, 1),
                        MakeList("full-empty", 4096, 0, 0, 0)};
  const uint8_t keyId[rf::kKeyIdSize] = {0x10, 0x17, 0x1E, 0x25, 0x2C, 0x33, 0x3A, 0x41,
                                         0x48, 0x4F, 0x56, 0x5D, 0x64, 0x6B, 0x72, 0x79};
  uint8_t salt = kSalt;
  const rf::CryptoOps ops = recfuzz::Ops(&salt);
  for (const List& list : lists) {
    if (rf::DataBytesNeeded(list.records.data(), list.count) > rf::kDataAreaSize) return 2;
    std::vector<uint8_t> image{kSalt};
    const std::vector<uint8_t> file =
        recfuzz::BuildFile(keyId, list.records.data(), list.count, ops);
    image.insert(image.end(), file.begin(), file.end());
    if (!Write(std::string(argv[1]) + "/seed-" + list.name, image)) return 3;
  }
  // The file mode starts from a few records: a full data area of long texts
  // makes each of its runs slower than the exploration is worth; full areas
  // reach the builder through the image seeds above.
  if (!Write(std::string(argv[2]) + "/seed-" + lists[0].name, Describe(lists[0]))) return 3;
  if (!Write(std::string(argv[3]) + "/seed-nearly-full", NearlyFullEdits())) return 3;
  return 0;
}
