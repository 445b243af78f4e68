// Editing a record list in its encoded form (RecordEdit.h).
#include "records/RecordEdit.h"

#include <cassert>
#include <cstring>

namespace qud::records {

namespace {

// The texts of a record in their stored order.
constexpr size_t kNameText = 0;
constexpr size_t kValueText = 1;
constexpr size_t kQualifierText = 2;
constexpr size_t kTexts = 3;
constexpr size_t kFieldOffsets[kTexts] = {kNameOffset, kValueOffset, kQualifierOffset};
constexpr size_t kRecordHeadBytes = 4;  // mark and body length
constexpr size_t kBodyLengthOffset = 2;
constexpr size_t kTextLengthBytes = 2;

// Where the texts of a record in the builder's form lie.
struct StoredTexts {
  size_t at[kTexts];     // offset of each text's units in the area
  size_t units[kTexts];  // its code units
  size_t end;            // offset behind the record
};

// A record of the list at pos; the list's form guarantees its lengths.
StoredTexts ReadStored(const uint8_t* area, size_t pos) {
  StoredTexts t;
  pos += kRecordHeadBytes;
  for (size_t f = 0; f < kTexts; ++f) {
    t.units[f] = LoadLe16(area + pos) / 2;
    pos += kTextLengthBytes;
    t.at[f] = pos;
    pos += 2 * t.units[f];
  }
  t.end = pos;
  return t;
}

uint16_t LoadHostUnit(const uint8_t* p) {  // the _UD_RECORD layout is in host order
  uint16_t u;
  std::memcpy(&u, p, sizeof u);
  return u;
}
void StoreHostUnit(uint8_t* p, uint16_t u) { std::memcpy(p, &u, sizeof u); }

// A text of a _UD_RECORD, terminated within its field, as host-order units.
size_t LoadWanted(const uint8_t* record, size_t fieldOffset, uint16_t* text) {
  const size_t units = TextUnits(record, fieldOffset);
  assert(units < kTextUnits && "the text ends within its field");
  for (size_t i = 0; i <= units; ++i) text[i] = LoadHostUnit(record + fieldOffset + 2 * i);
  return units;
}

bool TextMatches(const uint8_t* area, const StoredTexts& t, size_t f, const uint16_t* wanted,
                 size_t wantedUnits, TextsEqualFn equal) {
  if (t.units[f] != wantedUnits) return false;
  uint16_t stored[kTextUnits];
  bool same = true;
  for (size_t i = 0; i < wantedUnits; ++i) {
    stored[i] = LoadLe16(area + t.at[f] + 2 * i);
    same = same && stored[i] == wanted[i];
  }
  if (same) return true;
  stored[wantedUnits] = 0;
  return equal(stored, wanted);
}

}  // namespace

uint32_t OpenEncodedList(uint8_t* area, size_t count, EncodedList* list) {
  // No data area holds more: the parse of so many would fail.
  if (count > kMaxRecords) return UD_E_NOT_FOUND;
  // in: the stored record being read; out: where its builder's form goes.
  // That form is never longer than what was stored, so out never passes in
  // and every byte is read before it is overwritten.
  size_t in = 0;
  size_t out = 0;
  for (size_t r = 0; r < count; ++r) {
    // The parser's checks, in its order.
    if (kDataAreaSize - in < kRecordHeadBytes || area[in] != kRecordMark0 ||
        area[in + 1] != kRecordMark1) {
      return UD_E_NOT_FOUND;
    }
    size_t pos = in + kRecordHeadBytes;
    size_t at[kTexts];
    size_t bytes[kTexts];
    size_t units[kTexts];
    size_t body = kRecordBodyFixed;
    for (size_t f = 0; f < kTexts; ++f) {
      if (kDataAreaSize - pos < kTextLengthBytes) return UD_E_NOT_FOUND;
      bytes[f] = LoadLe16(area + pos);
      pos += kTextLengthBytes;
      if (bytes[f] > kMaxTextBytes || kDataAreaSize - pos < bytes[f]) return UD_E_NOT_FOUND;
      at[f] = pos;
      // What the parser's copy holds up to its first zero unit; an odd
      // length leaves its last byte out.
      units[f] = 0;
      while (units[f] < bytes[f] / 2 && LoadLe16(area + pos + 2 * units[f]) != 0) ++units[f];
      body += 2 * units[f];
      pos += bytes[f];
    }
    bool asBuilt = out == in && LoadLe16(area + in + kBodyLengthOffset) == body;
    for (size_t f = 0; f < kTexts; ++f) asBuilt = asBuilt && bytes[f] == 2 * units[f];
    if (!asBuilt) {
      area[out] = kRecordMark0;
      area[out + 1] = kRecordMark1;
      StoreLe16(area + out + kBodyLengthOffset, static_cast<uint16_t>(body));
      size_t w = out + kRecordHeadBytes;
      for (size_t f = 0; f < kTexts; ++f) {
        StoreLe16(area + w, static_cast<uint16_t>(2 * units[f]));
        w += kTextLengthBytes;
        std::memmove(area + w, area + at[f], 2 * units[f]);
        w += 2 * units[f];
      }
    }
    out += kRecordHeadBytes + body;
    in = pos;
  }
  std::memset(area + out, 0, kDataAreaSize - out);
  list->area = area;
  list->count = count;
  list->bytesInUse = out;
  return UD_OK;
}

bool FindFirstMatch(const EncodedList& list, const uint8_t* wanted, TextsEqualFn equal,
                    EncodedRecord* found) {
  uint16_t name[kTextUnits];
  uint16_t qualifier[kTextUnits];
  const size_t nameUnits = LoadWanted(wanted, kNameOffset, name);
  const size_t qualifierUnits = LoadWanted(wanted, kQualifierOffset, qualifier);
  size_t pos = 0;
  for (size_t i = 0; i < list.count; ++i) {
    const StoredTexts t = ReadStored(list.area, pos);
    if (TextMatches(list.area, t, kNameText, name, nameUnits, equal) &&
        TextMatches(list.area, t, kQualifierText, qualifier, qualifierUnits, equal)) {
      found->index = i;
      found->offset = pos;
      found->size = t.end - pos;
      return true;
    }
    pos = t.end;
  }
  return false;
}

void CopyStoredValue(const EncodedList& list, const EncodedRecord& at, uint8_t* record) {
  const StoredTexts t = ReadStored(list.area, at.offset);
  uint8_t* value = record + kFieldOffsets[kValueText];
  const size_t units = t.units[kValueText];
  for (size_t i = 0; i < units; ++i) {
    StoreHostUnit(value + 2 * i, LoadLe16(list.area + t.at[kValueText] + 2 * i));
  }
  StoreHostUnit(value + 2 * units, 0);
}

uint32_t AppendRecords(EncodedList* list, const uint8_t* records, size_t n) {
  assert(list->count <= kMaxRecords && list->bytesInUse <= kDataAreaSize);
  if (n > kMaxRecords - list->count) return UD_E_LIST_TOO_LARGE;
  if (!RecordsTerminated(records, n)) return UD_E_INVALID_ARG;
  if (DataBytesNeeded(records, n) > kDataAreaSize - list->bytesInUse) return UD_E_LIST_TOO_LARGE;
  for (size_t r = 0; r < n; ++r) {
    list->bytesInUse += EncodeRecord(records + r * kRecordBytes, list->area + list->bytesInUse);
  }
  list->count += n;
  return UD_OK;
}

uint32_t ReplaceStoredValue(EncodedList* list, const EncodedRecord& at, const uint8_t* record) {
  const size_t newUnits = TextUnits(record, kFieldOffsets[kValueText]);
  if (newUnits == kTextUnits) return UD_E_INVALID_ARG;
  const StoredTexts t = ReadStored(list->area, at.offset);
  const size_t oldBytes = 2 * t.units[kValueText];
  const size_t newBytes = 2 * newUnits;
  if (newBytes > oldBytes && newBytes - oldBytes > kDataAreaSize - list->bytesInUse) {
    return UD_E_LIST_TOO_LARGE;
  }
  uint8_t* value = list->area + t.at[kValueText];
  // Everything behind the old value moves to behind the new one.
  std::memmove(value + newBytes, value + oldBytes,
               list->bytesInUse - (t.at[kValueText] + oldBytes));
  const uint8_t* from = record + kFieldOffsets[kValueText];
  for (size_t i = 0; i < newUnits; ++i) StoreLe16(value + 2 * i, LoadHostUnit(from + 2 * i));
  StoreLe16(value - kTextLengthBytes, static_cast<uint16_t>(newBytes));
  uint8_t* bodyLength = list->area + at.offset + kBodyLengthOffset;
  StoreLe16(bodyLength, static_cast<uint16_t>(LoadLe16(bodyLength) - oldBytes + newBytes));
  const size_t inUse = list->bytesInUse - oldBytes + newBytes;
  if (inUse < list->bytesInUse) std::memset(list->area + inUse, 0, list->bytesInUse - inUse);
  list->bytesInUse = inUse;
  return UD_OK;
}

void RemoveStoredRecord(EncodedList* list, const EncodedRecord& at) {
  assert(at.index < list->count && at.offset + at.size <= list->bytesInUse);
  uint8_t* record = list->area + at.offset;
  std::memmove(record, record + at.size, list->bytesInUse - (at.offset + at.size));
  list->bytesInUse -= at.size;
  std::memset(list->area + list->bytesInUse, 0, at.size);
  --list->count;
}

uint32_t SealEncodedList(const uint8_t* keyId, const EncodedList& list, const CryptoOps& ops,
                         FileParts* parts) {
  return SealFileParts(keyId, list.count, list.bytesInUse, list.area, ops, parts);
}

}  // namespace qud::records
