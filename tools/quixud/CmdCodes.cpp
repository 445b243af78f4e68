// codes [CODE]: the result-code table.
#include <windows.h>

#include "Commands.h"
#include "Json.h"
#include "ResultCodes.h"
#include "Text.h"
#include "common/Win32Owners.h"

namespace quixud {

namespace {

bool AllOf(const std::wstring& text, bool (*pred)(wchar_t)) {
  if (text.empty()) return false;
  for (const wchar_t c : text) {
    if (!pred(c)) return false;
  }
  return true;
}
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsHexDigit(wchar_t c) { return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

// 0x-hexadecimal; decimal (digits, or a minus sign and digits) unless it is
// eight digits, the printed form of a code; otherwise 1 to 8 hexadecimal
// digits without 0x.
bool ParseCodeText(const std::wstring& text, uint32_t* code) {
  const bool decimal = (AllOf(text, IsDigit) && text.size() != 8) ||
                       (text.size() > 1 && text[0] == L'-' && AllOf(text.substr(1), IsDigit));
  if (decimal || (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')))
    return ParseUInt32Text(text, code);
  if (text.size() > 8 || !AllOf(text, IsHexDigit)) return false;
  return ParseUInt32Text(L"0x" + text, code);
}

// The system's own message for a code the table does not hold, or empty.
std::wstring SystemMessage(uint32_t code) {
  qud::UniqueLocal buffer;
  // With ALLOCATE_BUFFER the buffer argument receives the address of the
  // text the system allocated.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  std::wstring text =
      n > 0 && buffer ? std::wstring(static_cast<const wchar_t*>(buffer.Get()), n) : std::wstring();
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  return text;
}

struct Explained {
  uint32_t code;
  std::wstring name;     // empty for a code of no table
  std::wstring meaning;  // empty when neither the table nor the system knows it
  bool known;
};

Explained Explain(uint32_t code) {
  if (code == 0) return {code, L"success", L"success", true};
  if (const ResultInfo* info = FindResult(code)) return {code, info->name, info->meaning, true};
  const std::wstring system = SystemMessage(code);
  return {code, L"", system, !system.empty()};
}

std::wstring Line(const Explained& e) {
  if (e.code == 0) return DescribeResult(0);
  if (!e.name.empty()) return DescribeResult(e.code);
  if (e.known) return Hex32(e.code) + L" (a system code): " + e.meaning;
  return Hex32(e.code) + L" (unknown code: neither the library's table nor the system knows it)";
}

void AddJson(JsonWriter& json, const Explained& e) {
  json.BeginObject()
      .Field(L"code", e.code)
      .Field(L"hex", Hex32(e.code))
      .Field(L"name", e.name)
      .Field(L"meaning", e.meaning)
      .Field(L"known", e.known)
      .EndObject();
}

}  // namespace

int RunCodes(const Invocation& args, Io& io) {
  std::vector<Explained> shown;
  if (!args.operands.empty()) {
    uint32_t code = 0;
    if (!ParseCodeText(args.operands[0], &code))
      return UsageFailure(args, io, L"CODE must be a 32-bit number (0xC31A0006, C31A0006 or decimal)");
    shown.push_back(Explain(code));
  } else {
    size_t count = 0;
    const ResultInfo* table = ResultTable(&count);
    for (size_t i = 0; i < count; ++i) shown.push_back(Explain(table[i].code));
  }
  // One code that neither the table nor the system knows fails the command.
  const bool unknown = shown.size() == 1 && !shown[0].known;
  const std::wstring error = unknown ? Line(shown[0]) : std::wstring();
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"codes").Field(L"ok", !unknown);
    if (unknown) AddResult(json.Field(L"error", error), shown[0].code);
    json.Key(L"codes").BeginArray();
    for (const Explained& e : shown) AddJson(json, e);
    io.out.Line(json.EndArray().EndObject().Text());
  } else {
    for (const Explained& e : shown) io.out.Line(Line(e));
  }
  if (unknown) io.err.Line(L"quixud codes: " + error);
  return unknown ? kExitFailed : kExitOk;
}

}  // namespace quixud
