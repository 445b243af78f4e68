/*
 * Turns an operator's digits or a key file's content into a 24-byte block and hands it to the
 * library through a callback. File content of any other length than 24 is trimmed and goes through
 * the same parser as typed digits. A block must outlive its ActiveKeyBlock, because the slot holds
 * a pointer to it and not a copy.
 */
#include "KeyBlock.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "Text.h"

namespace quixud {

namespace {
// Zeroes memory in a way the compiler may not drop.
void Wipe(void* p, size_t n) { SecureZeroMemory(p, n); }

const KeyBlock* g_active = nullptr;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

KeyBlock::~KeyBlock() { Wipe(bytes_, sizeof bytes_); }

bool KeyBlockFromHex(const std::wstring& digits, KeyBlock* block, std::wstring* reason) {
  std::vector<uint8_t> bytes;
  if (!ParseHexExact(digits, UD_KEY_BLOCK_LEN, &bytes)) {
    *reason = L"a key block is 48 hexadecimal digits (24 bytes)";
    return false;
  }
  std::memcpy(block->Data(), bytes.data(), UD_KEY_BLOCK_LEN);
  Wipe(bytes.data(), bytes.size());
  return true;
}

bool KeyBlockFromFileBytes(const std::string& content, KeyBlock* block, std::wstring* reason) {
  // The raw form is tested first, so 24 bytes are taken as they are even if they would read as
  // digits.
  if (content.size() == UD_KEY_BLOCK_LEN) {
    std::memcpy(block->Data(), content.data(), UD_KEY_BLOCK_LEN);
    return true;
  }
  size_t begin = 0;
  size_t end = content.size();
  while (begin < end && IsBlank(content[begin])) ++begin;
  while (end > begin && IsBlank(content[end - 1])) --end;
  std::wstring digits;
  for (size_t i = begin; i < end; ++i) digits += static_cast<wchar_t>(static_cast<unsigned char>(content[i]));
  const bool ok = KeyBlockFromHex(digits, block, reason);
  Wipe(&digits[0], digits.size() * sizeof(wchar_t));
  // Replaces the parser's reason, which speaks only of digits, with one that names both file
  // forms.
  if (!ok) *reason = L"a key file holds 24 bytes, or 48 hexadecimal digits";
  return ok;
}

ActiveKeyBlock::ActiveKeyBlock(const KeyBlock& block) { g_active = &block; }
// The slot is emptied, not set back to an earlier block; CopyKeyBlock returns 0 from then on.
ActiveKeyBlock::~ActiveKeyBlock() { g_active = nullptr; }

int QUD_STDCALL CopyKeyBlock(const unsigned char* /*lpKeyId*/, unsigned long /*nKeyIdLen*/,
                             unsigned char* lpKeyBlock, unsigned long* lpnKeyBlockLen) {
  if (g_active == nullptr || lpKeyBlock == nullptr) return 0;
  std::memcpy(lpKeyBlock, g_active->Data(), UD_KEY_BLOCK_LEN);
  if (lpnKeyBlockLen != nullptr) *lpnKeyBlockLen = UD_KEY_BLOCK_LEN;
  return 1;
}

}  // namespace quixud
