// The frame of every exported store operation: the call is journalled
// (StoreJournal.h), then answered from the script (StoreScript.h) or by the
// operation's own work. No exception leaves an operation; one that would is
// answered with 0.
#pragma once

#include <initializer_list>

namespace lodestore {

// One argument as the journal shows it.
struct Arg {
  enum Kind { kPointer, kText, kInt } kind;
  const void* pointer;
  int number;
};
inline Arg Ptr(const void* p) { return {Arg::kPointer, p, 0}; }
inline Arg Text(const wchar_t* text) { return {Arg::kText, text, 0}; }
inline Arg Int(int value) { return {Arg::kInt, nullptr, value}; }

// Writes the journal line (when a journal is set); true with *answer set
// when the script lists the ordinal.
bool BeginCall(int ordinal, const char* name, std::initializer_list<Arg> args, int* answer);

template <typename Work>
int Serve(int ordinal, const char* name, std::initializer_list<Arg> args, Work work) noexcept {
  try {
    int answer = 0;
    if (BeginCall(ordinal, name, args, &answer)) return answer;
    return work();
  } catch (...) {
    return 0;
  }
}

// The work of an operation that this stand-in does not model.
inline int NotModelled() { return 0; }

}  // namespace lodestore
