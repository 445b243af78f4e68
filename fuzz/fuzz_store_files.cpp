// Journal lines and script files of the Lodestore stand-in: the parsers take
// any bytes, and a journal line written from any text parses back into its
// fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lodestore/StoreJournal.h"
#include "lodestore/StoreScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  int answer = 0;
  lodestore::script::Find(bytes, size > 0 ? data[0] : 0, &answer);
  for (const std::string& line : lodestore::journal::Lines(bytes)) {
    lodestore::journal::Entry entry;
    lodestore::journal::Parse(line, &entry);
  }

  // The input as 16-bit text, zero-terminated, written as a text argument.
  std::vector<char16_t> text(size / 2 + 1, 0);
  for (size_t i = 0; i + 1 < size; i += 2) {
    text[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  const std::string arg = lodestore::journal::Text(text.data());
  std::string line = lodestore::journal::Line(52, "LsSetUserInfo", {arg, arg});
  line.pop_back();  // the LF
  lodestore::journal::Entry entry;
  if (!lodestore::journal::Parse(line, &entry) || entry.args.size() != 2 || entry.args[0] != arg) {
    abort();
  }
  return 0;
}
