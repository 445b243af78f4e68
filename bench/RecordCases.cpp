// The record list operations on lists of 100, 1 and 4096 records, each
// beside the durable record write.
#include <cwchar>
#include <string>
#include <vector>

#include "BenchGroup.h"
#include "Floors.h"
#include "records/RecordFormat.h"

namespace qudbench {

namespace {

int QUD_STDCALL Key(const unsigned char* id, unsigned long, unsigned char* block, unsigned long*) {
  for (unsigned long i = 0; i < UD_KEY_BLOCK_LEN; ++i) block[i] = static_cast<unsigned char>(id[i % UD_KEY_ID_LEN] + i);
  return 0;
}

_UD_RECORD Record(const std::wstring& name, const std::wstring& value, const std::wstring& qualifier) {
  _UD_RECORD r = {};
  wcsncpy(r.szName, name.c_str(), UD_TEXT_LEN - 1);
  wcsncpy(r.szValue, value.c_str(), UD_TEXT_LEN - 1);
  wcsncpy(r.szQualifier, qualifier.c_str(), UD_TEXT_LEN - 1);
  return r;
}

// A list of `size` records at rest. An iteration adds one record and removes
// it again (size -> size + 1 -> size); a full list (4096 records of 10 bytes
// fill the data area) removes one first and adds it back. Then it updates a
// record's value, alternating between two of one length (in a full list
// every text is empty), and reads the list.
class RecordGroup : public BenchGroup {
 public:
  RecordGroup(BenchTable& table, const Floors& floors, IUData* data, const std::wstring& recordDir, size_t size)
      : table_(table), floors_(LocalFloors(table, floors)), data_(data), floor_(recordDir), size_(size),
        full_(size == qud::records::kMaxRecords) {
    for (unsigned long i = 0; i < UD_KEY_ID_LEN; ++i) keyId_[i] = static_cast<unsigned char>(0x40 + size + i);
    const std::string n = std::to_string(size);
    const std::string more = std::to_string(full_ ? size - 1 : size + 1);
    const std::string grown = full_ ? more + " -> " + n : n + " -> " + more;
    const std::string shrunk = full_ ? n + " -> " + more : more + " -> " + n;
    const std::string records = n + (size == 1 ? " record" : " records");
    table.AddSection("record list of " + records);
    add_ = table.Add("AddRecord, " + grown + " records", floors_.recordWrite);
    del_ = table.Add("DelRecord, " + shrunk + " records", floors_.recordWrite);
    update_ = table.Add("UpdateRecordValue, " + records, floors_.recordWrite);
    // It never writes: measured against the whole write it would take.
    get_ = table.Add("GetRecords (count + records), " + records, floors_.recordWrite);
    // Empty records in a full list: no other record fits beside 4095 of them.
    for (size_t i = 0; i < size; ++i) {
      records_.push_back(full_ ? _UD_RECORD{}
                               : Record(L"Item" + std::to_wstring(1000 + i), L"value-" + std::to_wstring(1000 + i),
                                        L"q"));
    }
    moved_ = full_ ? _UD_RECORD{} : Record(L"Added", L"x", L"q");
    changed_[0] = full_ ? _UD_RECORD{} : records_[size / 2];
    changed_[1] = changed_[0];
    if (!full_) wcscpy(changed_[1].szValue, L"value-XXXX");
    read_.resize(size);
  }
  std::string Name() const override { return "records " + std::to_string(size_); }
  bool Records() const override { return true; }

  bool SetUp() override {
    data_->DelRecordFile(keyId_, UD_KEY_ID_LEN);
    next_ = 1;
    return floor_.Ready() &&
           data_->AddRecords(keyId_, UD_KEY_ID_LEN, records_.data(), static_cast<unsigned long>(records_.size()),
                             Key) == 0;
  }

  bool Iterate() override {
    _UD_RECORD* changed = &changed_[next_];
    next_ ^= 1;
    const auto add = [this] { return data_->AddRecord(keyId_, UD_KEY_ID_LEN, &moved_, Key) == 0; };
    const auto del = [this] { return data_->DelRecord(keyId_, UD_KEY_ID_LEN, &moved_, Key) == 0; };
    const bool moved = full_ ? table_.Time(del_, del) && table_.Time(add_, add)
                             : table_.Time(add_, add) && table_.Time(del_, del);
    // The floor before the update, then after it, in turn.
    return moved && RunPairs(table_,
                             {{floors_.recordWrite, [this] { return floor_.Run(); }},
                              {update_,
                               [this, changed] {
                                 return data_->UpdateRecordValue(keyId_, UD_KEY_ID_LEN, changed, Key) == 0;
                               }}},
                             next_ == 0) &&
           table_.Time(get_, [this] {
             unsigned long n = 0;
             if (data_->GetRecords(keyId_, UD_KEY_ID_LEN, nullptr, &n, Key) != 0 || n != size_) return false;
             return data_->GetRecords(keyId_, UD_KEY_ID_LEN, read_.data(), &n, Key) == 0;
           });
  }

 private:
  BenchTable& table_;
  Floors floors_;
  IUData* data_;
  RecordWriteFloor floor_;
  size_t size_;
  bool full_;
  unsigned char keyId_[UD_KEY_ID_LEN];
  std::vector<_UD_RECORD> records_;
  std::vector<_UD_RECORD> read_;
  _UD_RECORD moved_;
  _UD_RECORD changed_[2];
  int next_ = 1;
  size_t add_, del_, update_, get_;
};

}  // namespace

void AddRecordGroups(BenchTable& table, const Floors& floors, IUData* data, const std::wstring& recordDir,
                     Groups* groups) {
  for (size_t size : {100u, 1u, 4096u}) {
    groups->push_back(std::make_unique<RecordGroup>(table, floors, data, recordDir, size));
  }
}

}  // namespace qudbench
