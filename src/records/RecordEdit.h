// Changing a record list in its encoded form: the deciphered data area of a
// record file (layout in RecordFormat.h), edited where it was read.
//
// A change costs the bytes it moves, whatever the length of the list: no
// array of 1536-byte records is expanded for it. The result is byte for byte
// the data area that the builder writes for the records the parser reads
// from the list, changed in the same way: OpenEncodedList first brings the
// stored records to the builder's form (each text cut at its first zero
// unit and at an even byte length, the body length recomputed, zero bytes
// behind the last record), and every edit keeps that form.
//
// Pure byte code over (pointer, length), like RecordFormat: no windows.h and
// no assumption on the width of wchar_t. The case rules of matching come in
// as a function (TextsEqualFn).
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/RecordFormat.h"

namespace qud::records {

// A list in a deciphered data area of kDataAreaSize bytes that the caller
// owns: count records in the builder's form in the first bytesInUse bytes,
// zero behind them.
struct EncodedList {
  uint8_t* area = nullptr;
  size_t count = 0;
  size_t bytesInUse = 0;
};

// Takes the first count records of a deciphered data area as a list,
// rewriting them in place in the builder's form. 0; UD_E_NOT_FOUND where
// ParseDataArea of count records fails (then the area is in no defined
// state), also for a count above kMaxRecords.
uint32_t OpenEncodedList(uint8_t* area, size_t count, EncodedList* list);

// Whether two zero-terminated texts of 16-bit code units in host byte order
// are equal under the rules of matching. Texts of different lengths are
// never equal, and identical ones always are: it is asked about neither.
using TextsEqualFn = bool (*)(const uint16_t* a, const uint16_t* b);

// One stored record: its index in the list and its bytes in the area.
struct EncodedRecord {
  size_t index = 0;
  size_t offset = 0;
  size_t size = 0;
};

// The first record, in list order, whose name and qualifier equal those of
// wanted (a record in the _UD_RECORD layout, both texts terminated within
// their fields). False when none does.
bool FindFirstMatch(const EncodedList& list, const uint8_t* wanted, TextsEqualFn equal,
                    EncodedRecord* found);

// Copies the value of the stored record at `at`, with its terminator, into
// the value field of record (the units behind the terminator stay).
void CopyStoredValue(const EncodedList& list, const EncodedRecord& at, uint8_t* record);

// Appends n records (the _UD_RECORD layout) after the stored ones. As the
// builder refuses them: UD_E_LIST_TOO_LARGE for more than kMaxRecords in
// all, UD_E_INVALID_ARG for a text not terminated within its field,
// UD_E_LIST_TOO_LARGE for more than kDataAreaSize bytes; then the list is
// unchanged.
uint32_t AppendRecords(EncodedList* list, const uint8_t* records, size_t n);

// Gives the stored record at `at` the value of record: 0, UD_E_INVALID_ARG
// (the value is not terminated within its field) or UD_E_LIST_TOO_LARGE
// (the list would outgrow the data area); the list is then unchanged.
uint32_t ReplaceStoredValue(EncodedList* list, const EncodedRecord& at, const uint8_t* record);

// Removes the stored record at `at`; the records behind it move up.
void RemoveStoredRecord(EncodedList* list, const EncodedRecord& at);

// SealFileParts for the list: its area is enciphered in place and becomes
// the data area that parts writes.
uint32_t SealEncodedList(const uint8_t* keyId, const EncodedList& list, const CryptoOps& ops,
                         FileParts* parts);

}  // namespace qud::records
