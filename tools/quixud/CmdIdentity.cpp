// identity: the verified identity area's fields, and what the library's own
// reader, AclGetVerifiedID, makes of them.
#include "Commands.h"
#include "IdentityOwner.h"
#include "Json.h"
#include "QuixUserDataResults.h"
#include "ResultCodes.h"
#include "Text.h"
#include "userdata/VerifiedIdentity.h"

namespace quixud {

// Puts two readings of the identity area side by side: the verdict of the library's reader and the
// raw fields behind it. If the area cannot be read it stops there; otherwise it reports as JSON or
// as text, and a refused identity still has its fields shown. Both forms take a non-empty identity
// text as the sign of acceptance, because the reader's return value is the work mode on success
// and an error or status word otherwise. The exit code is ok only for an accepted identity.
int RunIdentity(const Invocation& args, Io& io) {
  wchar_t idText[qud::kIdentityTextChars] = {};
  const uint32_t answer = AclGetVerifiedID(idText);
  IdentityFields fields;
  uint32_t systemError = 0;
  const uint32_t read = ReadIdentityFields(&fields, &systemError);
  // Other refusals, such as ACL_E_NO_IDENTITY, pass on purpose: the area was readable, and its
  // fields help to explain them.
  if (answer == ACL_E_OPEN_FAILED || answer == ACL_E_MAP_FAILED || read != 0) {
    return Failure(args, io, answer,
                   std::wstring(L"the verified identity area ") + kIdentityAreaName + L" cannot be read: " +
                       DescribeResult(answer) + L" (system error " + ResultName(systemError) + L")");
  }
  // The length comes from the area and may exceed the array, so it is capped before bytes are
  // read. A stored length of 70 shows 64 bytes, while idLength is still reported as 70.
  const size_t idShown = fields.idLength < kIdBytesSize ? fields.idLength : kIdBytesSize;
  const std::wstring accepted = FieldText(idText, qud::kIdentityTextChars);
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"identity").Field(L"ok", !accepted.empty());
    if (accepted.empty()) json.Field(L"error", L"no identity accepted: AclGetVerifiedID gave " + ResultName(answer));
    // A status word that is in no result table has no entry, and the name is then left empty.
    if (accepted.empty()) json.Field(L"resultName", FindResult(answer) != nullptr ? FindResult(answer)->name : L"");
    json.Field(L"name", kIdentityAreaName).Field(L"status", static_cast<long long>(fields.status));
    json.Field(L"idLength", static_cast<long long>(fields.idLength));
    json.Field(L"identity", idShown > 0 ? HexBytes(fields.id, idShown) : std::wstring());
    // workMode is the raw field, result the reader's return value; for a refused identity the two
    // need not match.
    json.Field(L"workMode", static_cast<long long>(fields.workMode)).Field(L"result", answer);
    json.Field(L"resultText", Hex32(answer)).Field(L"accepted", !accepted.empty());
    json.Field(L"identityText", accepted);
    // Accepted with answer 1 gives the user map, accepted with 2 the store. A refusal gives the
    // store whatever the number is.
    json.Field(L"source", !accepted.empty() && answer <= 1 ? L"user map" : L"store");
    io.out.Line(json.EndObject().Text());
    if (!accepted.empty()) return kExitOk;
    // The error goes to the error stream as well, so standard output holds nothing but the one
    // document.
    io.err.Line(L"quixud identity: no identity accepted: AclGetVerifiedID gave " + ResultName(answer));
    return kExitFailed;
  }
  io.out.Line(std::wstring(L"verified identity area ") + kIdentityAreaName);
  io.out.Line(L"  status     " + Dec(fields.status) +
              (fields.status == kStatusIdentityPresent ? L" (identity present)"
               : fields.status == kStatusNoIdentity    ? L" (no identity)"
                                                       : L" (unexpected)"));
  io.out.Line(L"  id length  " + Dec(fields.idLength));
  const size_t shown = fields.idLength < kIdBytesSize ? fields.idLength : kIdBytesSize;
  // A length of 0 has no bytes to print and shows as (none).
  io.out.Line(L"  identity   " + (shown > 0 ? HexBytes(fields.id, shown) : std::wstring(L"(none)")));
  io.out.Line(L"  work mode  " + Dec(fields.workMode));
  // The reader writes the text only behind an accepted identity.
  const std::wstring text = FieldText(idText, qud::kIdentityTextChars);
  if (!text.empty()) {
    io.out.Line(L"AclGetVerifiedID: " + Hex32(answer) + L", identity \"" + text + L"\" accepted: work mode " +
                Dec(answer) +
                (answer <= 1 ? L" (a user's values are served from the user map)"
                             : L" (a user's values are served from the store)"));
    return kExitOk;
  }
  // An unexpected status word is the reader's result as it stands; it is no
  // code of the table.
  const std::wstring why = answer == ACL_E_NO_IDENTITY || answer == ACL_E_ID_TOO_LONG
                               ? DescribeResult(answer)
                               : L"status word " + Hex32(answer) + L" handed back unchanged";
  return Failure(args, io, answer,
                 L"no identity accepted: AclGetVerifiedID gave " + why +
                     L" (a user's values are served from the store)");
}

}  // namespace quixud
