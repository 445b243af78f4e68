// The call journal of the Lodestore.dll stand-in.
//
// With env QUIX_STORE_JOURNAL=<path> set, every call of an exported store
// operation appends one line to that file (created when missing), before the
// operation does anything else and whether or not it is scripted
// (StoreScript.h). The file is UTF-8 without a byte-order mark; each line is
//
//   <ordinal> <name>[ <arg>]...\n
//
// one blank between fields, LF only, the arguments in the operation's own
// order:
//
//   pointer, buffer, record, container   0x%08X, upper-case hex of the address
//                                        (wchar_t* buffers included)
//   const wchar_t* text                  0x%08X:"<text>", the address, a
//                                        colon and the text in UTF-8 between
//                                        double quotes; just 0x00000000 when
//                                        null
//   int, enum                            decimal, with a minus sign when
//                                        negative
//
// Inside the quotes, \ " CR and LF are written as \\ \" \r \n; every other
// character stands for itself. <name> is the operation's name without its
// decoration: ordinals 54 and 37 both appear as LsGetUserInfo and are told
// apart by the ordinal. Example, LsSetUserInfo(L"{G}", L"UserName", L"Ann"):
//
//   52 LsSetUserInfo 0x0061FE20:"{G}" 0x6A1C3010:"UserName" 0x0061FD00:"Ann"
//
// The formatting and parsing below work on plain bytes and 16-bit text
// units; they are shared by the stand-in and by the tests that read the
// journal.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lodestore {
namespace journal {

// 0x%08X of an address.
inline std::string Pointer(const void* p) {
  char text[2 + 2 * sizeof(uintptr_t) + 1];
  std::snprintf(text, sizeof text, "0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(p));
  return text;
}

inline std::string Int(int value) { return std::to_string(value); }

// UTF-16 text to UTF-8, with the journal's escapes; a lone surrogate becomes
// U+FFFD.
template <typename Unit>
std::string EscapedUtf8(const Unit* text) {
  static_assert(sizeof(Unit) == 2, "text units are 16-bit");
  std::string out;
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t c = static_cast<uint16_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF) {
      const uint32_t next = static_cast<uint16_t>(text[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// 0x%08X:"text", or 0x00000000 for null.
template <typename Unit>
std::string Text(const Unit* text) {
  if (text == nullptr) return Pointer(nullptr);
  return Pointer(text) + ":\"" + EscapedUtf8(text) + "\"";
}

inline std::string Line(int ordinal, const char* name, const std::vector<std::string>& args) {
  std::string line = std::to_string(ordinal) + " " + name;
  for (const std::string& a : args) line += " " + a;
  return line + "\n";
}

// One parsed line. args keep their journal form (Pointer, Text, Int).
struct Entry {
  int ordinal = 0;
  std::string name;
  std::vector<std::string> args;
};

// Splits a line (without its LF) into its fields; a quoted text with its
// escapes is one field. False when the line is not of the journal's form.
inline bool Parse(const std::string& line, Entry* entry) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      field += c;
      if (c == '\\') {
        if (i + 1 >= line.size()) return false;
        field += line[++i];
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == ' ') {
      if (field.empty()) return false;
      fields.push_back(field);
      field.clear();
    } else {
      if (c == '"') quoted = true;
      field += c;
    }
  }
  if (quoted || field.empty()) return false;
  fields.push_back(field);
  if (fields.size() < 2) return false;
  int ordinal = 0;
  for (char c : fields[0]) {
    if (c < '0' || c > '9' || ordinal > 1000) return false;
    ordinal = ordinal * 10 + (c - '0');
  }
  entry->ordinal = ordinal;
  entry->name = fields[1];
  entry->args.assign(fields.begin() + 2, fields.end());
  return true;
}

// The lines of a journal's bytes, each without its LF.
inline std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf; (lf = bytes.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(bytes.substr(start, lf - start));
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));  // cut short
  return lines;
}

}  // namespace journal
}  // namespace lodestore
