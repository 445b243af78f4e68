// The lines that the log writer helpers write, and their check: each line
// names its writer and number, and its padding is one letter of that pair,
// so a line cut and spliced with another's cannot pass for whole.
#pragma once

#include <cstdio>
#include <string>

namespace logtest {

// The message lengths the writers cycle through: short, ~2000, and the
// longest the log writes.
constexpr int kMessageLengths[] = {24, 2000, 4014};

inline char PaddingLetter(int writer, int number) { return static_cast<char>('a' + (writer * 7 + number) % 26); }

inline std::string LineHead(int writer, int number, int length) {
  return "logw w" + std::to_string(writer) + " n" + std::to_string(number) + " len " + std::to_string(length) + " ";
}

// The message of line `number` of `writer`.
inline std::string Message(int writer, int number) {
  const int length = kMessageLengths[number % 3];
  const std::string head = LineHead(writer, number, length);
  return head + std::string(static_cast<size_t>(length) - head.size(), PaddingLetter(writer, number));
}

// Reads a message back: true, with its writer and number, when it is one of
// Message()'s, whole.
inline bool ParseMessage(const std::string& message, int* writer, int* number) {
  int length = 0;
  if (std::sscanf(message.c_str(), "logw w%d n%d len %d ", writer, number, &length) != 3) return false;
  return *writer >= 0 && *number >= 0 && message == Message(*writer, *number);
}

}  // namespace logtest
