// dump, config list, records ls: the whole state the library works on, in
// one document, and its listing parts alone. Everything is read as it
// stands; nothing is written, and secrets are masked as the library's log
// masks them.
#include "AgentPaths.h"
#include "Commands.h"
#include "IdentityOwner.h"
#include "Json.h"
#include "QuixUserData.h"
#include "RecordLists.h"
#include "ResultCodes.h"
#include "StateListing.h"
#include "Text.h"
#include "UserFields.h"
#include "policyarea/Policy.h"
#include "common/Win32Owners.h"
#include "policyarea/PolicyArea.h"
#include "policyarea/PolicyAreaFormat.h"
#include "userdata/VerifiedIdentity.h"

namespace quixud {

namespace {
namespace pa = qud::policyarea;

// How long the dump tries the lock: enough to tell free from held, short
// enough not to stand in anyone's way.
constexpr DWORD kLockProbeMs = 100;

struct PublishedMap {
  size_t slot;
  pa::PolicyAreaSlot entry;
  uint32_t read;  // MoGetPolicy's result
  PolicyMap map;  // secrets already masked
};

struct AreaState {
  uint32_t read = 0;  // MoReadAreaDirectory's result
  // The lock was held: the area was read without it, as it stood (a
  // publisher may have been writing while it was read).
  bool withoutLock = false;
  PolicyAreaDirectory directory;
  bool holderRead = false;
  AreaHolder holder{};
  uint32_t lockProbe = 0;
  std::vector<PublishedMap> maps;  // every defined slot whose count is not 0
};

// The area read as it stands, without the lock: its header, its slots and
// every defined slot's records (the first record of a key counts, as a map
// read keeps it). False when the area cannot be opened or mapped.
bool ReadWithoutLock(AreaState* s) {
  qud::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, /*bInheritHandle=*/FALSE, kPolicyAreaName));
  if (!mapping) return false;
  qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, pa::kAreaSize));
  if (!view) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(view.Get());
  const std::optional<pa::PolicyAreaHeader> header = pa::DecodeHeader(bytes, pa::kAreaSize);
  if (!header) return false;
  s->directory.header = *header;
  s->directory.headerValid = pa::IsValidHeader(*header);
  for (size_t i = 0; i < pa::kSlotCount; ++i) {
    const std::optional<pa::PolicyAreaSlot> slot = pa::DecodeSlot(bytes, pa::kAreaSize, i);
    s->directory.slots[i] = slot ? *slot : pa::PolicyAreaSlot{};
  }
  for (size_t i = 0; i < pa::kDefinedSlots; ++i) {
    const pa::PolicyAreaSlot& slot = s->directory.slots[i];
    if (slot.count == 0) continue;
    PublishedMap m{i, slot, 0, PolicyMap()};
    if (!pa::RegionInView(slot, pa::kAreaSize)) {
      m.read = MO_E_BAD_HEADER;
    } else {
      for (size_t r = 0; r < pa::ReadableRecords(slot); ++r) {
        const uint8_t* record = bytes + slot.dataOffset + r * pa::kRecordSize;
        m.map.emplace(pa::DecodeField<std::wstring>(record + pa::kRecordKey),
                      pa::DecodeField<std::wstring>(record + pa::kRecordValue));
      }
    }
    s->maps.push_back(m);
  }
  return true;
}

void MaskUserMap(PublishedMap* m) {
  if (m->entry.type != ACN_POLICY_TYPE_USER_INFO) return;
  for (auto& entry : m->map) entry.second = Shown(entry.second, IsSecretKey(entry.first), false);
}

AreaState ReadArea() {
  AreaState s;
  s.holderRead = MoReadAreaHolder(&s.holder) == 0;
  s.read = MoReadAreaDirectory(&s.directory);
  if (s.read == MO_E_LOCK_TIMEOUT && ReadWithoutLock(&s)) {
    s.read = 0;
    s.withoutLock = true;
    s.lockProbe = MO_E_LOCK_TIMEOUT;
    for (PublishedMap& m : s.maps) MaskUserMap(&m);
    return s;
  }
  if (s.read != 0) return s;
  s.lockProbe = MoProbeAreaLock(kLockProbeMs);
  for (size_t i = 0; i < pa::kDefinedSlots; ++i) {
    const pa::PolicyAreaSlot& slot = s.directory.slots[i];
    if (slot.count == 0) continue;
    PublishedMap m{i, slot, 0, PolicyMap()};
    m.read = MoGetPolicy(static_cast<_ACN_POLICY_TYPE>(slot.type), ACN_POLICY_STATUS_NORMAL, &m.map);
    MaskUserMap(&m);
    s.maps.push_back(m);
  }
  return s;
}

const wchar_t* HolderState(const AreaHolder& h) {
  switch (h.liveness) {
    case HolderLiveness::kNone: return L"none";
    case HolderLiveness::kAlive: return L"alive";
    case HolderLiveness::kDead: return L"dead";
    default: return L"unknown";
  }
}

std::wstring LockState(uint32_t probe) {
  return probe == 0 ? std::wstring(L"free") : probe == MO_E_LOCK_TIMEOUT ? L"held" : L"unknown: " + ResultName(probe);
}

struct IdentityState {
  uint32_t read = 0;
  uint32_t systemError = 0;
  IdentityFields fields;
  uint32_t answer = 0;
  std::wstring accepted;
};

IdentityState ReadIdentity() {
  IdentityState s;
  wchar_t text[qud::kIdentityTextChars] = {};
  s.answer = AclGetVerifiedID(text);
  s.accepted = FieldText(text, qud::kIdentityTextChars);
  s.read = ReadIdentityFields(&s.fields, &s.systemError);
  return s;
}

std::wstring IdentityHex(const IdentityFields& f) {
  const size_t shown = f.idLength < kIdBytesSize ? f.idLength : kIdBytesSize;
  return shown > 0 ? HexBytes(f.id, shown) : std::wstring();
}

void AreaJson(JsonWriter& json, const AreaState& s) {
  json.Key(L"area").BeginObject().Field(L"name", kPolicyAreaName).Field(L"present", s.read == 0);
  if (s.read != 0) {
    AddResult(json, s.read);
    json.EndObject();
    return;
  }
  json.Field(L"readWithoutLock", s.withoutLock);
  const pa::PolicyAreaHeader& h = s.directory.header;
  json.Key(L"header").BeginObject().Field(L"magic", h.magic).Field(L"totalSize", h.totalSize);
  json.Field(L"slotCount", h.slotCount).Field(L"definedSlots", h.definedSlots);
  json.Field(L"valid", s.directory.headerValid).EndObject();
  json.Key(L"lock").BeginObject().Field(L"name", kPolicyAreaLockName).Field(L"state", LockState(s.lockProbe));
  json.Key(L"holder");
  if (!s.holderRead || s.holder.liveness == HolderLiveness::kNone) {
    json.Null();
  } else {
    json.BeginObject().Field(L"state", HolderState(s.holder)).Field(L"processId", s.holder.processId);
    json.Field(L"heldMs", s.holder.heldMs).Field(L"type", s.holder.type).EndObject();
  }
  json.EndObject().Key(L"slots").BeginArray();
  for (size_t i = 0; i < pa::kDefinedSlots; ++i) {
    const pa::PolicyAreaSlot& slot = s.directory.slots[i];
    json.BeginObject().Field(L"index", static_cast<long long>(i)).Field(L"type", static_cast<long long>(slot.type));
    json.Field(L"capacity", static_cast<long long>(slot.capacity)).Field(L"count", static_cast<long long>(slot.count));
    json.Field(L"dataOffset", static_cast<long long>(slot.dataOffset)).EndObject();
  }
  json.EndArray().Key(L"maps").BeginArray();
  for (const PublishedMap& m : s.maps) {
    json.BeginObject().Field(L"type", static_cast<long long>(m.entry.type)).Field(L"slot", static_cast<long long>(m.slot));
    AddResult(json, m.read).Key(L"entries").BeginObject();
    for (const auto& entry : m.map) json.Field(entry.first, entry.second);
    json.EndObject().EndObject();
  }
  json.EndArray().EndObject();
}

void PrintArea(OutStream& out, const AreaState& s) {
  if (s.read != 0) {
    out.Line(std::wstring(L"policy area ") + kPolicyAreaName +
             (s.read == ERROR_FILE_NOT_FOUND ? std::wstring(L": absent (no owner has created it)")
                                             : L": not readable (" + DescribeResult(s.read) + L")"));
    return;
  }
  const pa::PolicyAreaHeader& h = s.directory.header;
  out.Line(std::wstring(L"policy area ") + kPolicyAreaName + L": magic " + Hex32(h.magic) + L", total size " +
           Hex32(h.totalSize) + L", slot count " + Dec(h.slotCount) + L", defined slots " + Dec(h.definedSlots) +
           (s.directory.headerValid ? L" (valid)" : L" (INVALID)"));
  std::wstring holder = L"no holder recorded";
  if (s.holderRead && s.holder.liveness != HolderLiveness::kNone)
    holder = L"holder process " + Dec(static_cast<long long>(s.holder.processId)) + L" (" + HolderState(s.holder) +
             L") for " + Dec(static_cast<long long>(s.holder.heldMs)) + L" ms";
  out.Line(std::wstring(L"lock ") + kPolicyAreaLockName + L": " + LockState(s.lockProbe) + L"; " + holder);
  if (s.withoutLock)
    out.Line(L"(the lock is held: the area was read without it, as it stood; a publisher may have been writing)");
  out.Line(L"slot   type  capacity  count");
  for (size_t i = 0; i < pa::kDefinedSlots; ++i) {
    const pa::PolicyAreaSlot& slot = s.directory.slots[i];
    out.Line(L"  " + Dec(static_cast<long long>(i)) + L"  " + Dec(slot.type) + L"  " + Dec(slot.capacity) + L"  " +
             Dec(slot.count));
  }
  for (const PublishedMap& m : s.maps) {
    out.Line(L"map type " + Dec(m.entry.type) + L" (slot " + Dec(static_cast<long long>(m.slot)) + L"): " +
             (m.read == 0 ? Dec(static_cast<long long>(m.map.size())) + L" entries" : DescribeResult(m.read)));
    for (const auto& entry : m.map) out.Line(L"  " + entry.first + L"=" + entry.second);
  }
}

void IdentityJson(JsonWriter& json, const IdentityState& s) {
  json.Key(L"identity").BeginObject().Field(L"name", kIdentityAreaName).Field(L"present", s.read == 0);
  if (s.read == 0) {
    json.Field(L"status", static_cast<long long>(s.fields.status));
    json.Field(L"idLength", static_cast<long long>(s.fields.idLength)).Field(L"identity", IdentityHex(s.fields));
    json.Field(L"workMode", static_cast<long long>(s.fields.workMode));
  }
  json.Field(L"answer", s.answer).Field(L"answerHex", Hex32(s.answer)).Field(L"accepted", !s.accepted.empty());
  json.Field(L"identityText", s.accepted).EndObject();
}

void PrintIdentity(OutStream& out, const IdentityState& s) {
  if (s.read != 0) {
    out.Line(std::wstring(L"identity area ") + kIdentityAreaName +
             (s.systemError == ERROR_FILE_NOT_FOUND ? std::wstring(L": absent")
                                                    : L": not readable (" + ResultName(s.systemError) + L")") +
             L"; AclGetVerifiedID " + DescribeResult(s.answer));
    return;
  }
  out.Line(std::wstring(L"identity area ") + kIdentityAreaName + L": status " + Dec(s.fields.status) +
           L", id length " + Dec(s.fields.idLength) + L", identity " + IdentityHex(s.fields) + L", work mode " +
           Dec(s.fields.workMode) + L"; AclGetVerifiedID " + Hex32(s.answer) +
           (s.accepted.empty() ? L" (no identity accepted)" : L" (identity accepted)"));
}

// The records of every list in the folder, read with the key block given.
struct ListContents {
  std::wstring keyId;
  uint32_t result;
  std::vector<_UD_RECORD> records;
};

std::vector<ListContents> ReadLists(const RecordFolderListing& folder) {
  std::vector<ListContents> lists;
  for (const RecordFileEntry& f : folder.files) {
    std::vector<uint8_t> id;
    if (f.keyId.empty() || !ParseHexExact(f.keyId, UD_KEY_ID_LEN, &id)) continue;
    ListContents list{f.keyId, 0, {}};
    list.result = ReadRecordList(id, &list.records);
    lists.push_back(list);
  }
  return lists;
}

void ListsJson(JsonWriter& json, const std::vector<ListContents>& lists) {
  json.Key(L"recordLists").BeginArray();
  for (const ListContents& l : lists) {
    json.BeginObject().Field(L"keyId", l.keyId);
    AddResult(json, l.result);
    RecordsJson(json, l.records);
    json.EndObject();
  }
  json.EndArray();
}

void PrintLists(OutStream& out, const std::vector<ListContents>& lists) {
  for (const ListContents& l : lists) {
    out.Line(L"record list " + l.keyId + L": " +
             (l.result == 0 ? Dec(static_cast<long long>(l.records.size())) + L" record(s)" : DescribeResult(l.result)));
    PrintRecords(out, l.records);
  }
}

JsonWriter Document(const wchar_t* command) {
  JsonWriter json;
  json.BeginObject().Field(L"command", command).Field(L"ok", true);
  return json;
}
}  // namespace

int RunDump(const Invocation& args, Io& io) {
  // The lists' contents only with a key block: without one they stay
  // enciphered and unread.
  const bool withKey = args.Has(L"key-file") || args.Has(L"key-hex");
  KeyBlock key;
  int code = 0;
  if (withKey && !LoadKey(args, io, &key, &code)) return code;
  const AreaState area = ReadArea();
  const IdentityState identity = ReadIdentity();
  const std::vector<ConfigFileListing> config = ListConfigFiles();
  const RecordFolderListing records = ListRecordFolder();
  std::vector<ListContents> lists;
  if (withKey) {
    ActiveKeyBlock active(key);
    lists = ReadLists(records);
  }
  if (args.Has(L"json")) {
    JsonWriter json = Document(L"dump");
    AreaJson(json, area);
    IdentityJson(json, identity);
    ConfigJson(json, config);
    RecordFolderJson(json, records);
    if (withKey) ListsJson(json, lists);
    io.out.Line(json.EndObject().Text());
    return kExitOk;
  }
  PrintArea(io.out, area);
  PrintIdentity(io.out, identity);
  PrintConfig(io.out, config);
  PrintRecordFolder(io.out, records);
  PrintLists(io.out, lists);
  return kExitOk;
}

namespace {
// A listing alone: its document with --json, else its lines.
template <class Listing>
int PrintListing(const Invocation& args, Io& io, const Listing& listing,
                 void (*toJson)(JsonWriter&, const Listing&), void (*print)(OutStream&, const Listing&)) {
  if (!args.Has(L"json")) {
    print(io.out, listing);
    return kExitOk;
  }
  JsonWriter json = Document(args.spec->words);
  toJson(json, listing);
  io.out.Line(json.EndObject().Text());
  return kExitOk;
}
}  // namespace

int RunConfigList(const Invocation& args, Io& io) {
  return PrintListing(args, io, ListConfigFiles(), ConfigJson, PrintConfig);
}

int RunRecordsLs(const Invocation& args, Io& io) {
  return PrintListing(args, io, ListRecordFolder(), RecordFolderJson, PrintRecordFolder);
}

}  // namespace quixud
