// Fuzzes the editing of record lists in their encoded form (RecordEdit.h)
// against the way of reading every record into an array, changing the array
// and building the data area again from it: on every list and every change,
// both must give the same results and the same bytes.
//
// Input: a salt byte for the key; then a stored data area, record by record
// (a shape byte, then each text as a length byte and its bytes: odd
// lengths, zero units inside a text, a wrong body length, a text longer than
// a field and a missing mark all occur), a byte that sets the stored count
// against the records written, and bytes left behind the last record; then
// up to kMaxEdits changes of one byte each followed by their arguments
// (append, remove, change a value, look a value up), the records they match
// taken from the list with their letters' case changed, or from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "record_fuzz_ops.h"
#include "records/RecordEdit.h"

namespace {

namespace rf = qud::records;

constexpr size_t kMaxEdits = 8;
constexpr size_t kMaxAppended = 3;

class Input {
 public:
  Input(const uint8_t* data, size_t len) : data_(data), len_(len) {}
  bool Done() const { return pos_ >= len_; }
  uint8_t Byte() { return pos_ < len_ ? data_[pos_++] : 0; }
  // Up to n bytes into out (zeros past the end of the input).
  void Take(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = Byte();
  }

 private:
  const uint8_t* data_;
  size_t len_;
  size_t pos_ = 0;
};

uint16_t Fold(uint16_t u) { return u >= 'A' && u <= 'Z' ? static_cast<uint16_t>(u + 32) : u; }

// The C library's comparison ignoring case in the default locale.
bool FoldedEqual(const uint16_t* a, const uint16_t* b) {
  for (;; ++a, ++b) {
    if (Fold(*a) != Fold(*b)) return false;
    if (*a == 0) return true;
  }
}

uint16_t Unit(const uint8_t* p) {
  uint16_t u;
  std::memcpy(&u, p, 2);
  return u;
}

// The same over two terminated fields of array records.
bool FoldedFieldsEqual(const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0;; i += 2) {
    if (Fold(Unit(a + i)) != Fold(Unit(b + i))) return false;
    if (Unit(a + i) == 0) return true;
  }
}

// The list as an array of records, the way it used to be changed.
struct ArrayList {
  std::vector<uint8_t> records;  // count records of kRecordBytes
  size_t count = 0;
  uint8_t* At(size_t i) { return records.data() + i * rf::kRecordBytes; }

  size_t FindFirst(const uint8_t* wanted) {
    size_t i = 0;
    while (i < count &&
           !(FoldedFieldsEqual(At(i) + rf::kNameOffset, wanted + rf::kNameOffset) &&
             FoldedFieldsEqual(At(i) + rf::kQualifierOffset, wanted + rf::kQualifierOffset))) {
      ++i;
    }
    return i;
  }
  // What the builder says of the list: 0 or its refusal.
  uint32_t Check() const {
    if (count > rf::kMaxRecords) return UD_E_LIST_TOO_LARGE;
    if (!rf::RecordsTerminated(records.data(), count)) return UD_E_INVALID_ARG;
    if (rf::DataBytesNeeded(records.data(), count) > rf::kDataAreaSize) return UD_E_LIST_TOO_LARGE;
    return 0;
  }
};

void Require(bool ok) {
  if (!ok) std::abort();
}

// The encoded list must be the builder's data area of the array's records.
void RequireSame(const rf::EncodedList& encoded, const ArrayList& array) {
  Require(encoded.count == array.count);
  std::vector<uint8_t> built(rf::kDataAreaSize, 0);
  rf::BuildDataArea(array.records.data(), array.count, built.data());
  Require(encoded.bytesInUse == rf::DataBytesNeeded(array.records.data(), array.count));
  Require(std::memcmp(built.data(), encoded.area, rf::kDataAreaSize) == 0);
}

// A stored record in the format's bytes, shaped by the input.
size_t WriteStored(Input* in, uint8_t* out, size_t room) {
  const uint8_t shape = in->Byte();
  std::vector<uint8_t> bytes = {rf::kRecordMark0, rf::kRecordMark1, 0, 0};
  if (shape & 0x01) bytes[1] ^= in->Byte() | 1;  // no mark
  size_t body = rf::kRecordBodyFixed;
  for (size_t f = 0; f < 3; ++f) {
    size_t len = 2 * size_t{in->Byte()};
    if (shape & (0x02 << f)) len += 1;                    // odd
    if ((shape & 0x30) == 0x30 && f == 2) len += 2 * 64;  // past a field
    const size_t at = bytes.size();
    bytes.resize(at + 2 + len);
    qud::StoreLe16(&bytes[at], static_cast<uint16_t>(len));
    in->Take(&bytes[at + 2], len);
    body += len;
  }
  qud::StoreLe16(&bytes[2], static_cast<uint16_t>(shape & 0x40 ? in->Byte() : body));
  const size_t n = bytes.size() < room ? bytes.size() : room;
  std::memcpy(out, bytes.data(), n);
  return n;
}

// A record of the array layout from the input: either a stored one's name
// and qualifier in another case (and its value, or one of the input), or
// texts of the input.
void MakeRecord(Input* in, ArrayList& array, uint8_t* record) {
  std::memset(record, 0, rf::kRecordBytes);
  const uint8_t how = in->Byte();
  if ((how & 1) && array.count > 0) {
    const size_t from = in->Byte() % array.count;
    std::memcpy(record, array.At(from), rf::kRecordBytes);
    const uint8_t flip = in->Byte();
    for (size_t off : {rf::kNameOffset, rf::kQualifierOffset}) {
      for (size_t i = 0; i < rf::TextUnits(record, off); ++i) {
        uint16_t u = Unit(record + off + 2 * i);
        if ((flip >> (i % 8)) & 1 && ((u | 32) >= 'a' && (u | 32) <= 'z')) u ^= 32;
        std::memcpy(record + off + 2 * i, &u, 2);
      }
    }
    if (how & 0x10) {
      std::memset(record + rf::kValueOffset, 0, rf::kTextFieldBytes);
      in->Take(record + rf::kValueOffset, 2 * (in->Byte() % rf::kTextUnits));
    }
  } else {
    for (size_t off : recfuzz::kFields) {
      const size_t units = in->Byte() % rf::kTextUnits;
      in->Take(record + off, 2 * units);
    }
  }
  // A value that fills its field without a terminator, now and then.
  if ((how & 0x0E) == 0x0E) std::memset(record + rf::kValueOffset, 'v', rf::kTextFieldBytes);
  // Texts with zero units inside end at the first, as a caller's do.
}

void Edit(Input* in, rf::EncodedList* encoded, ArrayList& array) {
  const uint8_t op = in->Byte() % 4;
  std::vector<uint8_t> wanted(rf::kRecordBytes);
  if (op == 0) {  // append
    const size_t n = in->Byte() % (kMaxAppended + 1);
    std::vector<uint8_t> added(n * rf::kRecordBytes + 1);
    for (size_t r = 0; r < n; ++r) MakeRecord(in, array, added.data() + r * rf::kRecordBytes);
    const size_t before = array.count;
    array.records.resize((array.count + n) * rf::kRecordBytes);
    std::memcpy(array.At(array.count), added.data(), n * rf::kRecordBytes);
    array.count += n;
    const uint32_t expected = array.Check();
    if (expected != 0) array.count = before;
    array.records.resize(array.count * rf::kRecordBytes);
    Require(rf::AppendRecords(encoded, added.data(), n) == expected);
    return;
  }
  MakeRecord(in, array, wanted.data());
  // Name and qualifier are terminated when a caller matches with them.
  if (rf::TextUnits(wanted.data(), rf::kValueOffset) == rf::kTextUnits && op != 2) {
    wanted[rf::kValueOffset] = wanted[rf::kValueOffset + 1] = 0;
  }
  const size_t index = array.FindFirst(wanted.data());
  rf::EncodedRecord at;
  const bool found = rf::FindFirstMatch(*encoded, wanted.data(), FoldedEqual, &at);
  Require(found == (index < array.count));
  if (!found) return;
  Require(at.index == index);
  if (op == 1) {  // remove
    array.records.erase(array.records.begin() + static_cast<std::ptrdiff_t>(index * rf::kRecordBytes),
                        array.records.begin() + static_cast<std::ptrdiff_t>((index + 1) * rf::kRecordBytes));
    --array.count;
    rf::RemoveStoredRecord(encoded, at);
  } else if (op == 2) {  // change the value
    std::vector<uint8_t> old(array.At(index), array.At(index) + rf::kRecordBytes);
    std::memcpy(array.At(index) + rf::kValueOffset, wanted.data() + rf::kValueOffset,
                rf::kTextFieldBytes);
    const uint32_t expected = array.Check();
    if (expected != 0) std::memcpy(array.At(index), old.data(), rf::kRecordBytes);
    Require(rf::ReplaceStoredValue(encoded, at, wanted.data()) == expected);
  } else {  // look the value up
    std::vector<uint8_t> got(rf::kRecordBytes, 0xEE);
    rf::CopyStoredValue(*encoded, at, got.data());
    const size_t units = rf::TextUnits(array.At(index), rf::kValueOffset);
    Require(std::memcmp(got.data() + rf::kValueOffset, array.At(index) + rf::kValueOffset,
                        2 * units + 2) == 0);
    Require(got[rf::kValueOffset + 2 * units + 2] == 0xEE);  // nothing behind the terminator
  }
}

void Run(Input* in, const rf::CryptoOps& ops) {
  // The stored area.
  std::vector<uint8_t> area(rf::kDataAreaSize, 0);
  size_t written = 0;
  size_t records = 0;
  const uint8_t listLength = in->Byte();
  const size_t wantedRecords = listLength & 0x80 ? rf::kMaxRecords : listLength;
  while (records < wantedRecords && written < rf::kDataAreaSize && !in->Done()) {
    written += WriteStored(in, area.data() + written, rf::kDataAreaSize - written);
    ++records;
  }
  const uint8_t countShape = in->Byte();
  size_t count = records;
  const size_t by = countShape >> 5;
  if (countShape & 1) count += by;                       // more than are there
  if (countShape & 2) count -= (count < by ? count : by);  // fewer
  const size_t tail = in->Byte();
  in->Take(area.data() + written, tail < rf::kDataAreaSize - written ? tail : rf::kDataAreaSize - written);

  // Read both ways.
  ArrayList array;
  array.records.assign(count * rf::kRecordBytes + 1, 0);
  const uint32_t parsed = count > rf::kMaxRecords
                              ? UD_E_NOT_FOUND
                              : rf::ParseDataArea(area.data(), area.size(), array.records.data(), count);
  rf::EncodedList encoded;
  Require(rf::OpenEncodedList(area.data(), count, &encoded) == parsed);
  if (parsed != 0) return;
  array.count = count;
  array.records.resize(count * rf::kRecordBytes);
  RequireSame(encoded, array);

  for (size_t e = 0; e < kMaxEdits && !in->Done(); ++e) {
    Edit(in, &encoded, array);
    RequireSame(encoded, array);
  }

  // The file written from either is the same.
  const uint8_t keyId[rf::kKeyIdSize] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  rf::FileParts fromArray;
  Require(rf::BuildFileParts(keyId, array.records.data(), array.count, ops, &fromArray) == 0);
  rf::FileParts fromList;
  Require(rf::SealEncodedList(keyId, encoded, ops, &fromList) == 0);
  Require(std::memcmp(fromArray.header, fromList.header, rf::kHeaderSize) == 0 &&
          std::memcmp(fromArray.keyCheck, fromList.keyCheck, rf::kKeyCheckSize) == 0 &&
          std::memcmp(fromArray.directory, fromList.directory, rf::kDirectorySize) == 0 &&
          std::memcmp(fromArray.area, fromList.area, rf::kDataAreaSize) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  recfuzz::AddMaxLen(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t salt = data[0];
  Input in(data + 1, size - 1);
  Run(&in, recfuzz::Ops(&salt));
  return 0;
}
