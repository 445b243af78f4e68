// The record files' key block as the operator hands it to the tool, and the
// key-derivation callback that gives it to the library. The block is never
// printed; it is wiped from memory when the command is done.
#pragma once

#include <cstdint>
#include <string>

#include "QuixUserData.h"

namespace quixud {

// 24 bytes that wipe themselves.
class KeyBlock {
 public:
  KeyBlock() = default;
  ~KeyBlock();
  KeyBlock(const KeyBlock&) = delete;
  KeyBlock& operator=(const KeyBlock&) = delete;
  uint8_t* Data() { return bytes_; }
  const uint8_t* Data() const { return bytes_; }

 private:
  uint8_t bytes_[UD_KEY_BLOCK_LEN] = {};
};

// From 48 hexadecimal digits. False, with a reason that does not repeat
// the text, for anything else.
bool KeyBlockFromHex(const std::wstring& digits, KeyBlock* block, std::wstring* reason);
// From a key file: exactly 24 raw bytes, or 48 hexadecimal digits with
// blanks or line ends around them.
bool KeyBlockFromFileBytes(const std::string& content, KeyBlock* block, std::wstring* reason);

// Makes `block` the one that CopyKeyBlock hands out, until destruction.
class ActiveKeyBlock {
 public:
  explicit ActiveKeyBlock(const KeyBlock& block);
  ~ActiveKeyBlock();
  ActiveKeyBlock(const ActiveKeyBlock&) = delete;
  ActiveKeyBlock& operator=(const ActiveKeyBlock&) = delete;
};

// The tool's UD_KEY_CALLBACK: copies the active key block into the
// library's 24-byte block. The callback has no context argument, so the
// active block lives in one process-wide slot.
int QUD_STDCALL CopyKeyBlock(const unsigned char* lpKeyId, unsigned long nKeyIdLen, unsigned char* lpKeyBlock,
                             unsigned long* lpnKeyBlockLen);

}  // namespace quixud
