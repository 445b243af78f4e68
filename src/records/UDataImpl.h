// CUDataImpl: the IUData interface over the record files.
//
// No data members: one instance serves any number of key identifiers, and
// any number of instances may exist. Each operation tests its arguments
// first (UD_E_INVALID_ARG, nothing touched), then takes the lock of the
// key identifier's list (RecordLock.h) for the rest of the operation, then
// lets a CUDataFile on the stack do the file work. A change is one read of
// the whole list (one opening of its file), an edit of the list in its
// encoded form where it was read (RecordEdit.h) and a rewrite of it: no
// array of the list's records is built, and the buffer of the file is freed
// before the operation returns. Nothing is thrown.
#pragma once

#include "QuixUserData.h"

class CUDataImpl : public IUData {
 public:
  unsigned long GetRecords(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                           _UD_RECORD* lpRecords, unsigned long* lpnCount,
                           UD_KEY_CALLBACK lpfnCallback) override;
  unsigned long GetRecordValue(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                               _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) override;
  unsigned long AddRecords(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                           _UD_RECORD* lpRecords, unsigned long nCount,
                           UD_KEY_CALLBACK lpfnCallback) override;
  unsigned long AddRecord(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                          _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) override;
  unsigned long UpdateRecordValue(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                  _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) override;
  unsigned long DelRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen) override;
  unsigned long DelRecord(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                          _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) override;
  unsigned long GetRecordsFromBuffer(const unsigned char* lpImage, unsigned long nImageLen,
                                     const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                     _UD_RECORD* lpRecords, unsigned long* lpnCount,
                                     UD_KEY_CALLBACK lpfnCallback) override;
  // The slot after the eight operations; UdDeleteUDataInstance destroys and
  // frees an instance through it.
  virtual ~CUDataImpl() = default;
};
