// records ...: protected record lists through IUData.
#include <windows.h>

#include <cstring>
#include <vector>

#include "AgentPaths.h"
#include "Commands.h"
#include "Confirm.h"
#include "RecordLists.h"
#include "Json.h"
#include "KeyBlock.h"
#include "QuixUserData.h"
#include "ResultCodes.h"
#include "Text.h"
#include "common/LastError.h"
#include "common/Win32Owners.h"
#include "records/RecordFormat.h"

namespace quixud {

namespace {
// Record files and key files are small; anything larger is not one.
constexpr DWORD kMaxFileBytes = 1 << 20;

// One IUData instance for the life of a command.
class Instance {
 public:
  // The create call runs while result_ is being initialised and writes its pointer into data_, so
  // both members are settled once construction ends.
  Instance() : result_(static_cast<uint32_t>(UdCreateUDataInstance(&data_))) {}
  // Deletes by the pointer and not by the result, so an object handed back together with a nonzero
  // result is still released. keep is constructed before the delete call and destroyed after it.
  ~Instance() {
    const qud::KeepLastError keep;
    if (data_ != nullptr) UdDeleteUDataInstance(data_);
  }
  // A copy would hold the same pointer, and the two destructors would then delete one object
  // twice.
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  // Null for any nonzero result, even if the create call set a pointer. Commands test this first
  // and let NoInstance report Result().
  IUData* Get() const { return result_ == 0 ? data_ : nullptr; }
  uint32_t Result() const { return result_; }

 private:
  // Must stay declared before result_. Members are initialised in declaration order, so with the
  // two swapped this null would overwrite the pointer that the create call had just stored.
  IUData* data_ = nullptr;
  uint32_t result_;
};

// Reads the whole file with one call. *content is assigned only on success, and an empty file
// succeeds with an empty string. Callers compare *error with ERROR_DIRECTORY to word their
// message.
bool ReadSmallFile(const std::wstring& path, std::string* content, DWORD* error) {
  // A folder opens as no file does: the system answers "access denied".
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it has to be ruled
  // out first. A missing path therefore passes this test and gets its error code from CreateFileW
  // below.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = ERROR_DIRECTORY;
    return false;
  }
  // Sharing is for reading only: the open fails while another process has the file open for
  // writing, and no writer can open it until the handle closes. The size taken below thus stays
  // true for the read.
  qud::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    *error = GetLastError();
    return false;
  }
  const DWORD size = GetFileSize(file.Get(), nullptr);
  // The limit is inclusive: 1 << 20 is 1048576 bytes, which is accepted, while 1048577 is refused
  // with ERROR_INSUFFICIENT_BUFFER.
  if (size == INVALID_FILE_SIZE || size > kMaxFileBytes) {
    *error = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  std::string bytes(size, '\0');
  DWORD got = 0;
  if (size > 0 && (!ReadFile(file.Get(), &bytes[0], size, &got, nullptr) || got != size)) {
    *error = GetLastError();
    return false;
  }
  *content = std::move(bytes);
  return true;
}

// The command's key identifier operand, key block and record texts,
// checked before the library is called.
struct RecordArgs {
  // Holds UD_KEY_ID_LEN bytes once Prepare has succeeded; the library calls pass that constant as
  // the length and not size().
  std::vector<uint8_t> keyId;
  // Filled only when Prepare is called with needKey; RunRecordsDrop leaves it as constructed.
  KeyBlock key;
  _UD_RECORD record;
};

}  // namespace

bool LoadKey(const Invocation& args, Io& io, KeyBlock* key, int* exitCode) {
  const std::wstring* file = args.Value(L"key-file");
  const std::wstring* hex = args.Value(L"key-hex");
  if ((file == nullptr) == (hex == nullptr)) {
    *exitCode = UsageFailure(args, io, L"give the key block with exactly one of --key-file and --key-hex");
    return false;
  }
  std::wstring reason;
  if (hex != nullptr) {
    if (!KeyBlockFromHex(*hex, key, &reason)) {
      *exitCode = UsageFailure(args, io, L"--key-hex: " + reason);
      return false;
    }
    return true;
  }
  std::string content;
  DWORD error = 0;
  if (!ReadSmallFile(*file, &content, &error)) {
    // Bad usage, as a key file of the wrong size is: the option names no
    // key file, and nothing was touched.
    *exitCode = UsageFailure(args, io,
                             L"--key-file: cannot read the key file " + *file + L": " +
                                 (error == ERROR_DIRECTORY ? L"it is a folder, not a file (" + ResultName(error) + L")"
                                                           : DescribeResult(error)));
    return false;
  }
  const bool ok = KeyBlockFromFileBytes(content, key, &reason);
  SecureZeroMemory(&content[0], content.size());
  if (!ok) {
    *exitCode = UsageFailure(args, io, L"--key-file: " + reason);
    return false;
  }
  return true;
}

namespace {

// Copies one option's text into a field of the record. An optional text that is absent counts as
// success and leaves the field as it was, which is empty after Prepare's memset.
bool SetText(const Invocation& args, Io& io, const wchar_t* option, bool required, wchar_t* field,
             int* exitCode) {
  const std::wstring* text = args.Value(option);
  if (text == nullptr) {
    if (!required) return true;
    *exitCode = UsageFailure(args, io, std::wstring(L"--") + option + L" is required");
    return false;
  }
  if (!SetField(field, UD_TEXT_LEN, *text)) {
    *exitCode = UsageFailure(args, io, std::wstring(L"--") + option + L" holds at most 255 characters");
    return false;
  }
  return true;
}

// Parses KEYID, the key block and the texts the command takes.
bool Prepare(const Invocation& args, Io& io, bool needKey, bool needValue, bool needName, RecordArgs* out,
             int* exitCode) {
  // Texts that are not taken from the options go to the library as empty strings: the qualifier
  // when it is omitted, and the value when a record is read or deleted.
  std::memset(&out->record, 0, sizeof out->record);
  // Operand 0 is read without a count check, so the command must not be entered without at least
  // one operand.
  if (!ParseHexExact(args.operands[0], UD_KEY_ID_LEN, &out->keyId)) {
    *exitCode = UsageFailure(args, io, L"KEYID must be 32 hexadecimal digits (16 bytes)");
    return false;
  }
  // The checks stop at the first failure, so one run reports one problem. Name and value are
  // mandatory where the command uses them, while the qualifier is not.
  if (needName && !SetText(args, io, L"name", true, out->record.szName, exitCode)) return false;
  if (needName && !SetText(args, io, L"qualifier", false, out->record.szQualifier, exitCode)) return false;
  if (needValue && !SetText(args, io, L"value", true, out->record.szValue, exitCode)) return false;
  // Without needKey the key options are not even looked at, so giving them or leaving them out
  // makes no difference.
  return !needKey || LoadKey(args, io, &out->key, exitCode);
}

// The quotes make an empty field visible as "" in the text output; JSON output takes FieldText
// directly and leaves the quoting to the writer.
std::wstring Quoted(const wchar_t* field) { return L"\"" + FieldText(field, UD_TEXT_LEN) + L"\""; }

}  // namespace

void PrintRecords(OutStream& out, const std::vector<_UD_RECORD>& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    out.Line(L"  [" + Dec(static_cast<long long>(i)) + L"] name=" + Quoted(records[i].szName) + L" value=" +
             Quoted(records[i].szValue) + L" qualifier=" + Quoted(records[i].szQualifier));
  }
}

// Adds a member to an object that the caller has already begun and must end itself. An empty list
// still gives a "records" array, with nothing in it.
void RecordsJson(JsonWriter& json, const std::vector<_UD_RECORD>& records) {
  json.Key(L"records").BeginArray();
  for (const _UD_RECORD& r : records) {
    json.BeginObject().Field(L"name", FieldText(r.szName, UD_TEXT_LEN));
    json.Field(L"value", FieldText(r.szValue, UD_TEXT_LEN));
    json.Field(L"qualifier", FieldText(r.szQualifier, UD_TEXT_LEN)).EndObject();
  }
  json.EndArray();
}

namespace {

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What is wrong with the folder of a record file ("" when it is a folder):
// it does not exist, or a file stands at its name.
std::wstring FolderTrouble(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos) return std::wstring();
  const std::wstring folder = path.substr(0, slash);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return L"the record folder " + folder + L" does not exist; the library never creates it: create it";
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return L"the record folder " + folder + L" is a file, not a folder: remove it and create the folder";
  return std::wstring();
}

// The count read's results on a file that exists but that this key
// identifier and key block cannot read: AddRecord starts such a list afresh.
bool UnreadableList(uint32_t result) {
  // Other nonzero results, UD_E_OPEN_FAILED among them, do not count as unreadable.
  // RunRecordChange then goes on to the operation, and that call's own result is what gets
  // reported.
  return result == UD_E_NO_RECORD || result == UD_E_FILE_TOO_SHORT || result == UD_E_NOT_THIS_KEY;
}

// What a failure of an operation on one list means here, where the tool can
// tell: no record folder, no file at all, or no record of that name and
// qualifier.
std::wstring Why(uint32_t result, const uint8_t* keyId, const _UD_RECORD* record) {
  const std::wstring path = RecordFilePath(keyId);
  const std::wstring folder = FolderTrouble(path);
  if (result == UD_E_OPEN_FAILED && !folder.empty()) return L": " + folder + L" (the agent's base library names it)";
  if ((result == UD_E_OPEN_FAILED || result == UD_E_NOT_FOUND) &&
      GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
    return L": there is no record list for this key identifier (no file " + path + L")";
  if (result == UD_E_NO_RECORD && record != nullptr)
    return L": the list holds no record named " + Quoted(record->szName) + L" with qualifier " +
           Quoted(record->szQualifier) + L" (record file " + path + L")";
  // GetRecordValue reports a missing match as "not found".
  if (result == UD_E_NOT_FOUND && record != nullptr)
    return L": the list holds no record named " + Quoted(record->szName) + L" with qualifier " +
           Quoted(record->szQualifier) + L", or its data cannot be read (record file " + path + L")";
  return L" (record file " + path + L")";
}

int Report(const Invocation& args, Io& io, const wchar_t* operation, uint32_t result, const uint8_t* keyId,
           const _UD_RECORD* record = nullptr) {
  if (result != 0) {
    return Failure(args, io, result,
                   std::wstring(operation) + L": " + DescribeResult(result) + Why(result, keyId, record));
  }
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", args.spec->words).Field(L"ok", true).Field(L"operation", operation);
    json.Field(L"keyId", HexBytes(keyId, UD_KEY_ID_LEN)).Field(L"file", RecordFilePath(keyId));
    io.out.Line(AddResult(json, result).EndObject().Text());
    return kExitOk;
  }
  io.out.Line(std::wstring(operation) + L": " + DescribeResult(result));
  return kExitOk;
}

int NoInstance(const Invocation& args, Io& io, const Instance& instance) {
  return Failure(args, io, instance.Result(), L"UdCreateUDataInstance: " + DescribeResult(instance.Result()));
}

}  // namespace

uint32_t ReadAll(IUData* data, const std::vector<uint8_t>& keyId, std::vector<_UD_RECORD>* records) {
  unsigned long count = 0;
  uint32_t result = data->GetRecords(keyId.data(), UD_KEY_ID_LEN, nullptr, &count, CopyKeyBlock);
  if (result != 0) return result;
  records->assign(count, _UD_RECORD{});
  if (count == 0) return 0;
  result = data->GetRecords(keyId.data(), UD_KEY_ID_LEN, records->data(), &count, CopyKeyBlock);
  if (result != 0) records->clear();
  return result;
}

uint32_t ReadRecordList(const std::vector<uint8_t>& keyId, std::vector<_UD_RECORD>* records) {
  Instance instance;
  if (instance.Get() == nullptr) return instance.Result();
  return ReadAll(instance.Get(), keyId, records);
}

int RunRecordsList(const Invocation& args, Io& io) {
  RecordArgs a;
  int code = 0;
  if (!Prepare(args, io, /*needKey=*/true, /*needValue=*/false, /*needName=*/false, &a, &code)) return code;
  Instance instance;
  if (instance.Get() == nullptr) return NoInstance(args, io, instance);
  // No key is passed to the library calls, only the CopyKeyBlock callback, so this object has to
  // be in scope around them. Being declared last, it is destroyed before the instance and before
  // the key it was built from.
  ActiveKeyBlock active(a.key);
  std::vector<_UD_RECORD> records;
  const uint32_t result = ReadAll(instance.Get(), a.keyId, &records);
  if (result != 0) return Report(args, io, L"GetRecords", result, a.keyId.data());
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"records list").Field(L"ok", true);
    json.Field(L"keyId", HexBytes(a.keyId.data(), a.keyId.size())).Field(L"file", RecordFilePath(a.keyId.data()));
    RecordsJson(json, records);
    io.out.Line(json.EndObject().Text());
    return kExitOk;
  }
  io.out.Line(L"record file " + RecordFilePath(a.keyId.data()) + L": " +
              Dec(static_cast<long long>(records.size())) + L" record(s)");
  PrintRecords(io.out, records);
  return kExitOk;
}

int RunRecordsGet(const Invocation& args, Io& io) {
  RecordArgs a;
  int code = 0;
  if (!Prepare(args, io, true, false, true, &a, &code)) return code;
  Instance instance;
  if (instance.Get() == nullptr) return NoInstance(args, io, instance);
  ActiveKeyBlock active(a.key);
  // a.record works in both directions: the name and qualifier from the options select the record,
  // and szValue, empty until now, is printed from it after the call.
  const uint32_t result =
      instance.Get()->GetRecordValue(a.keyId.data(), UD_KEY_ID_LEN, &a.record, CopyKeyBlock);
  if (result != 0) return Report(args, io, L"GetRecordValue", result, a.keyId.data(), &a.record);
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"records get").Field(L"ok", true);
    json.Field(L"keyId", HexBytes(a.keyId.data(), a.keyId.size()));
    json.Field(L"name", FieldText(a.record.szName, UD_TEXT_LEN));
    json.Field(L"qualifier", FieldText(a.record.szQualifier, UD_TEXT_LEN));
    json.Field(L"value", FieldText(a.record.szValue, UD_TEXT_LEN));
    io.out.Line(json.EndObject().Text());
    return kExitOk;
  }
  io.out.Line(L"value=" + Quoted(a.record.szValue));
  return kExitOk;
}

namespace {

// One of the operations that change a list by the caller's record.
using RecordChange = unsigned long (IUData::*)(const unsigned char*, unsigned long, _UD_RECORD*,
                                               UD_KEY_CALLBACK);

int RunRecordChange(const Invocation& args, Io& io, bool needValue, const wchar_t* operation,
                    RecordChange change) {
  RecordArgs a;
  int code = 0;
  if (!Prepare(args, io, /*needKey=*/true, needValue, /*needName=*/true, &a, &code)) return code;
  Instance instance;
  if (instance.Get() == nullptr) return NoInstance(args, io, instance);
  ActiveKeyBlock active(a.key);
  // A list that exists but that this key cannot read would be started
  // afresh by AddRecord, its records lost: read it first with the same key.
  const std::wstring path = RecordFilePath(a.keyId.data());
  unsigned long count = 0;
  const uint32_t read = instance.Get()->GetRecords(a.keyId.data(), UD_KEY_ID_LEN, nullptr, &count, CopyKeyBlock);
  if (UnreadableList(read) && FileExists(path) && !args.Has(L"replace")) {
    return Failure(args, io, read,
                   std::wstring(operation) + L" not called: the record list " + path +
                       L" exists, but this key block cannot read it (" + DescribeResult(read) +
                       L"); nothing was changed. Check --key-file/--key-hex" +
                       (args.spec->run == RunRecordsAdd
                            ? L", or give --replace to start the list afresh with this key (its records are lost)"
                            : L""));
  }
  if (args.Has(L"replace") && UnreadableList(read))
    (args.Has(L"json") ? io.err : io.out).Line(L"--replace: the list that this key cannot read is started afresh; its records are lost");
  return Report(args, io, operation,
                (instance.Get()->*change)(a.keyId.data(), UD_KEY_ID_LEN, &a.record, CopyKeyBlock),
                a.keyId.data(), &a.record);
}

}  // namespace

int RunRecordsAdd(const Invocation& args, Io& io) {
  return RunRecordChange(args, io, /*needValue=*/true, L"AddRecord", &IUData::AddRecord);
}

int RunRecordsUpdate(const Invocation& args, Io& io) {
  return RunRecordChange(args, io, /*needValue=*/true, L"UpdateRecordValue", &IUData::UpdateRecordValue);
}

int RunRecordsDel(const Invocation& args, Io& io) {
  return RunRecordChange(args, io, /*needValue=*/false, L"DelRecord", &IUData::DelRecord);
}

int RunRecordsDrop(const Invocation& args, Io& io) {
  RecordArgs a;
  int code = 0;
  if (!Prepare(args, io, /*needKey=*/false, false, false, &a, &code)) return code;
  Instance instance;
  if (instance.Get() == nullptr) return NoInstance(args, io, instance);
  // The whole list goes, unread: say which file, and ask first.
  const std::wstring path = RecordFilePath(a.keyId.data());
  WIN32_FILE_ATTRIBUTE_DATA data;
  const bool present = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0 &&
                       !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  const std::wstring what =
      present ? L"the record list " + path + L" (" +
                    Dec(static_cast<long long>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow)) +
                    L" bytes)"
              : std::wstring();
  OutStream& say = args.Has(L"json") ? io.err : io.out;
  std::wstring why;
  if (present && !args.Has(L"force")) {
    say.Line(L"this removes " + what + L" with every record it holds");
    if (!Confirmed(io, say, L"Remove it?", L"remove it", &why))
      return Failure(args, io, UD_OK, L"not removed: " + why + L"; the list is left as it is");
  }
  const uint32_t result = instance.Get()->DelRecordFile(a.keyId.data(), UD_KEY_ID_LEN);
  if (result == 0 && !args.Has(L"json")) say.Line(L"removed " + what);
  return Report(args, io, L"DelRecordFile", result, a.keyId.data());
}

int RunRecordsReadImage(const Invocation& args, Io& io) {
  // Sized from the start so that data() always covers the UD_KEY_ID_LEN bytes announced to the
  // library, even if the image is too short to supply an identifier.
  std::vector<uint8_t> keyId(UD_KEY_ID_LEN, 0);
  const std::wstring* keyIdText = args.Value(L"key-id");
  if (keyIdText != nullptr && !ParseHexExact(*keyIdText, UD_KEY_ID_LEN, &keyId)) {
    return UsageFailure(args, io, L"--key-id must be 32 hexadecimal digits (16 bytes)");
  }
  KeyBlock key;
  int code = 0;
  if (!LoadKey(args, io, &key, &code)) return code;
  std::string image;
  DWORD error = 0;
  if (!ReadSmallFile(args.operands[0], &image, &error)) {
    return Failure(args, io, error,
                   L"cannot read " + args.operands[0] + L": " +
                       (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? L"there is no such file ("
                        : error == ERROR_DIRECTORY                                     ? L"it is a folder, not a file ("
                                                                                       : L"(") +
                       ResultName(error) + L")");
  }
  // The library takes the key identifier from the image's own header; pass
  // the same one unless told otherwise. What is shown as the image's key
  // identifier is always the header's own.
  constexpr size_t kKeyIdOffset = qud::records::kHdrKeyIdOffset;
  static_assert(qud::records::kKeyIdSize == UD_KEY_ID_LEN, "the header holds one key identifier");
  std::vector<uint8_t> ownKeyId;
  // Guards the copy from the header: an image of exactly kKeyIdOffset + UD_KEY_ID_LEN bytes is
  // long enough, and one byte less leaves ownKeyId empty. Short images still go to the library,
  // whose result decides.
  if (image.size() >= kKeyIdOffset + UD_KEY_ID_LEN) {
    ownKeyId.assign(image.data() + kKeyIdOffset, image.data() + kKeyIdOffset + UD_KEY_ID_LEN);
    if (keyIdText == nullptr) keyId = ownKeyId;
  }
  Instance instance;
  if (instance.Get() == nullptr) return NoInstance(args, io, instance);
  ActiveKeyBlock active(key);
  const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
  // The narrowing loses nothing, because ReadSmallFile accepts at most kMaxFileBytes. bytes points
  // into image, which must stay unchanged until the second call is done.
  const unsigned long length = static_cast<unsigned long>(image.size());
  unsigned long count = 0;
  uint32_t result = instance.Get()->GetRecordsFromBuffer(bytes, length, keyId.data(), UD_KEY_ID_LEN, nullptr,
                                                         &count, CopyKeyBlock);
  // Calls Failure and not Report, since Why would explain the result by the record file on disk,
  // which plays no part when an image is read.
  if (result != 0) return Failure(args, io, result, L"GetRecordsFromBuffer: " + DescribeResult(result));
  std::vector<_UD_RECORD> records(count);
  if (count > 0) {
    result = instance.Get()->GetRecordsFromBuffer(bytes, length, keyId.data(), UD_KEY_ID_LEN, records.data(),
                                                  &count, CopyKeyBlock);
    if (result != 0) return Failure(args, io, result, L"GetRecordsFromBuffer: " + DescribeResult(result));
  }
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"records read-image").Field(L"ok", true);
    json.Field(L"file", args.operands[0]).Field(L"size", static_cast<long long>(image.size()));
    // Two identifiers are given: keyId from the image's header, empty for a short image, and
    // passedKeyId as handed to the library. They can differ when --key-id is used.
    json.Field(L"keyId", HexBytes(ownKeyId.data(), ownKeyId.size()));
    json.Field(L"passedKeyId", HexBytes(keyId.data(), keyId.size()));
    RecordsJson(json, records);
    io.out.Line(json.EndObject().Text());
    return kExitOk;
  }
  io.out.Line(L"image " + args.operands[0] + L" (" + Dec(static_cast<long long>(image.size())) +
              L" bytes, key identifier " + HexBytes(ownKeyId.data(), ownKeyId.size()) + L"): " +
              Dec(static_cast<long long>(records.size())) + L" record(s)");
  if (keyIdText != nullptr)
    io.out.Line(L"identifier passed with the call (--key-id): " + HexBytes(keyId.data(), keyId.size()) +
                L"; the library reads the image by its own");
  PrintRecords(io.out, records);
  return kExitOk;
}

}  // namespace quixud
