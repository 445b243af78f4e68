#include "StateListing.h"

#include <windows.h>

#include "AgentPaths.h"
#include "Io.h"
#include "Json.h"
#include "ResultCodes.h"
#include "Text.h"
#include "common/Win32Owners.h"
#include "userdata/ConfigRules.h"

namespace quixud {

namespace {
// A list of zero-terminated texts ending with an empty one, as the profile
// functions fill it; grown until it fits.
std::vector<std::wstring> ProfileList(const std::wstring& path, const wchar_t* section) {
  std::vector<wchar_t> buffer(4096);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n = section == nullptr ? GetPrivateProfileSectionNamesW(buffer.data(), size, path.c_str())
                                       : GetPrivateProfileSectionW(section, buffer.data(), size, path.c_str());
    if (n + 2 < size || buffer.size() >= (1u << 22)) break;
    buffer.assign(buffer.size() * 4, L'\0');
  }
  std::vector<std::wstring> texts;
  for (const wchar_t* p = buffer.data(); *p != L'\0'; p += texts.back().size() + 1) texts.emplace_back(p);
  return texts;
}

std::wstring Attributes(uint32_t a) {
  std::wstring text;
  if (a & FILE_ATTRIBUTE_READONLY) text += L"read-only ";
  if (a & FILE_ATTRIBUTE_HIDDEN) text += L"hidden ";
  if (a & FILE_ATTRIBUTE_SYSTEM) text += L"system ";
  if (a & FILE_ATTRIBUTE_DIRECTORY) text += L"folder ";
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) text += L"reparse-point ";
  if (text.empty()) return L"normal";
  text.pop_back();
  return text;
}
}  // namespace

std::vector<ConfigFileListing> ListConfigFiles() {
  std::vector<ConfigFileListing> files;
  for (const ConfigFileOfKey& file : ConfigFiles()) {
    ConfigFileListing listing;
    listing.path = file.path;
    const DWORD attributes = GetFileAttributesW(file.path.c_str());
    listing.present = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (listing.present) {
      for (const std::wstring& section : ProfileList(file.path, nullptr)) {
        for (const std::wstring& line : ProfileList(file.path, section.c_str())) {
          const size_t eq = line.find(L'=');
          const std::wstring key = eq == std::wstring::npos ? line : line.substr(0, eq);
          listing.entries.push_back({section, key, eq == std::wstring::npos ? std::wstring() : line.substr(eq + 1),
                                     qud::IsProtectionSwitchKey(key.c_str())});
        }
      }
    }
    files.push_back(listing);
  }
  return files;
}

void PrintConfig(OutStream& out, const std::vector<ConfigFileListing>& files) {
  for (const ConfigFileListing& file : files) {
    out.Line(file.path + (file.present ? L": " + Dec(static_cast<long long>(file.entries.size())) + L" key(s)"
                                       : std::wstring(L": absent")));
    for (const ConfigEntry& e : file.entries)
      out.Line(L"  [" + e.section + L"] " + e.key + L"=" + e.value + (e.readOnly ? L"  (read-only switch)" : L""));
  }
}

void ConfigJson(JsonWriter& json, const std::vector<ConfigFileListing>& files) {
  json.Key(L"configFiles").BeginArray();
  for (const ConfigFileListing& file : files) {
    json.BeginObject().Field(L"path", file.path).Field(L"present", file.present).Key(L"entries").BeginArray();
    for (const ConfigEntry& e : file.entries) {
      json.BeginObject().Field(L"section", e.section).Field(L"key", e.key).Field(L"value", e.value);
      json.Field(L"readOnly", e.readOnly).EndObject();
    }
    json.EndArray().EndObject();
  }
  json.EndArray();
}

RecordFolderListing ListRecordFolder() {
  RecordFolderListing listing;
  listing.folder = RecordFolder();
  const DWORD attributes = GetFileAttributesW(listing.folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    listing.problem = L"does not exist (" + ResultName(GetLastError()) + L")";
    return listing;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    listing.problem = L"is a file, not a folder";
    return listing;
  }
  WIN32_FIND_DATAW found;
  qud::UniqueFind find(FindFirstFileW((listing.folder + L"\\*").c_str(), &found));
  if (!find) {
    listing.problem = L"cannot be listed (" + ResultName(GetLastError()) + L")";
    return listing;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    RecordFileEntry entry;
    entry.name = name;
    std::vector<uint8_t> id;
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && name.substr(dot) == L".udr" && ParseHexExact(name.substr(0, dot), 16, &id))
      entry.keyId = HexBytes(id.data(), id.size());
    entry.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entry.attributes = found.dwFileAttributes;
    listing.files.push_back(entry);
  } while (FindNextFileW(find.Get(), &found));
  return listing;
}

void PrintRecordFolder(OutStream& out, const RecordFolderListing& listing) {
  if (!listing.problem.empty()) {
    out.Line(L"record folder " + listing.folder + L" " + listing.problem);
    return;
  }
  size_t lists = 0;
  for (const RecordFileEntry& f : listing.files) lists += f.keyId.empty() ? 0u : 1u;
  out.Line(L"record folder " + listing.folder + L": " + Dec(static_cast<long long>(lists)) + L" record list(s)");
  for (const RecordFileEntry& f : listing.files) {
    out.Line(L"  " + f.name + L"  " + Dec(static_cast<long long>(f.size)) + L" bytes, " + Attributes(f.attributes) +
             (f.keyId.empty() ? L"  (not a record list)" : L""));
  }
}

void RecordFolderJson(JsonWriter& json, const RecordFolderListing& listing) {
  json.Key(L"recordFolder").BeginObject().Field(L"path", listing.folder);
  json.Field(L"listed", listing.problem.empty()).Field(L"problem", listing.problem);
  json.Key(L"files").BeginArray();
  for (const RecordFileEntry& f : listing.files) {
    json.BeginObject().Field(L"name", f.name).Field(L"keyId", f.keyId);
    json.Field(L"size", static_cast<long long>(f.size)).Field(L"attributes", Attributes(f.attributes));
    json.Field(L"list", !f.keyId.empty()).EndObject();
  }
  json.EndArray().EndObject();
}

}  // namespace quixud
