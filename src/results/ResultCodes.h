// What each result code that the library or the system hands a caller
// means: the library's own codes, the system errors that the area
// operations pass on, and the cipher failures that record files pass on.
// The operator tool shows codes by it, and the tests' failed checks name
// them by it. No part of the library: it needs nothing but the public
// result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quixud {

struct ResultInfo {
  uint32_t code;
  const wchar_t* name;     // the constant's name, e.g. MO_E_LOCK_TIMEOUT
  const wchar_t* meaning;  // one line for an operator
};

// The whole table, in code order within each family.
const ResultInfo* ResultTable(size_t* count);
// The entry of code, or null for a code the table does not know.
const ResultInfo* FindResult(uint32_t code);
// "0xC31A0006 MO_E_LOCK_TIMEOUT: policy area lock not obtained within
// 1000 ms"; 0 reads "0x00000000 success", an unknown code
// "0x12345678 (unknown code)".
std::wstring DescribeResult(uint32_t code);
// "0x00000002 ERROR_FILE_NOT_FOUND": the code and its name only.
std::wstring ResultName(uint32_t code);

}  // namespace quixud
