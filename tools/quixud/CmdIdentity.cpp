// identity: the verified identity area as the library reads it.
#include "Commands.h"
#include "IdentityArea.h"
#include "QuixUserDataResults.h"
#include "ResultCodes.h"
#include "Text.h"

namespace quixud {

int RunIdentity(const Invocation& args, Io& io) {
  IdentityFields fields;
  uint32_t systemError = 0;
  const uint32_t read = ReadIdentityArea(&fields, &systemError);
  if (read != 0) {
    return Failure(args, io, std::wstring(L"the verified identity area ") + kIdentityAreaName +
                                 L" cannot be read: " + DescribeResult(read) + L" (system error " +
                                 ResultName(systemError) + L")");
  }
  io.out.Line(std::wstring(L"verified identity area ") + kIdentityAreaName);
  io.out.Line(L"  status     " + Dec(fields.status) +
              (fields.status == kStatusIdentityPresent ? L" (identity present)"
               : fields.status == kStatusNoIdentity    ? L" (no identity)"
                                                       : L" (unexpected: handed back as the result)"));
  io.out.Line(L"  id length  " + Dec(fields.idLength));
  const size_t shown = fields.idLength < kIdBytesSize ? fields.idLength : kIdBytesSize;
  io.out.Line(L"  identity   " + (shown > 0 ? HexBytes(fields.id, shown) : std::wstring(L"(none)")));
  io.out.Line(L"  work mode  " + Dec(fields.workMode));
  const uint32_t verdict = IdentityVerdict(fields);
  const bool accepted = fields.status == kStatusIdentityPresent && fields.idLength >= 1 &&
                        fields.idLength <= kMaxAcceptedIdLength;
  if (accepted) {
    io.out.Line(L"accepted: work mode " + Dec(verdict) +
                (verdict <= 1 ? L" (a user's values are served from the user map)"
                              : L" (a user's values are served from the store)"));
    return kExitOk;
  }
  // An unexpected status word is the reader's result as it stands; it is no
  // code of the table.
  const std::wstring why = fields.status > kStatusIdentityPresent
                               ? L"status word " + Hex32(verdict) + L" handed back unchanged"
                               : DescribeResult(verdict);
  return Failure(args, io, L"no identity accepted: " + why +
                               L" (a user's values are served from the store)");
}

}  // namespace quixud
