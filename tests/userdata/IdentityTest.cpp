// AclGetVerifiedID against an identity area that the test creates and fills
// as the agent's identity process does.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>

#include "NamedValuesFixture.h"
#include "QuixUserDataResults.h"
#include "userdata/VerifiedIdentity.h"
#include "ResultCheck.h"

namespace {

using qudtest::IdentityArea;
using qudtest::IdentityFields;

// Copied into the buffer before a call, so a failing call that writes to the front of the text is
// caught by the string comparison.
constexpr wchar_t kUntouched[] = L"caller's text";

// The expected field holds an error code, a passed-through status or the work mode, all in one
// number. The number alone can't tell a status of 2 from a work mode of 2, so each row also fixes
// the text: hex digits on success, the untouched text otherwise.
struct IdentityCase {
  const char* name;
  bool areaExists;
  IdentityFields fields;
  uint32_t expected;
  const wchar_t* text;  // null: the caller's text stays
};

// Each byte differs from its neighbours, so a skipped or swapped one shows in the hex text: n = 16
// runs from 01 to 10.
std::vector<uint8_t> Sequence(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0x01 + i);
  return b;
}

// The length is set apart from the number of id bytes, so a row can claim 99 over four bytes.
// IdentityArea::Fill pads the field to 64 bytes with 0x5A.
IdentityFields Fields(uint32_t status, uint32_t length, uint32_t mode,
                      std::vector<uint8_t> id = {0xA1, 0xB2, 0xC3, 0xD4}) {
  IdentityFields f;
  f.status = status;
  f.idLength = length;
  f.workMode = mode;
  f.id = std::move(id);
  return f;
}

const IdentityCase kCases[] = {
    {"NoArea", false, Fields(1, 4, 0), ACL_E_OPEN_FAILED, nullptr},
    {"Length16", true, Fields(1, 16, 7, Sequence(16)), 7, L"0102030405060708090A0B0C0D0E0F10"},
    // Only the first id-length bytes count; the rest of the field is filler.
    {"Length1", true, Fields(1, 1, 7, {0xFE}), 7, L"FE"},
    {"Length17", true, Fields(1, 17, 7, Sequence(17)), ACL_E_ID_TOO_LONG, nullptr},
    {"LengthHuge", true, Fields(1, 0xFFFFFFFF, 7), ACL_E_ID_TOO_LONG, nullptr},
    {"Length0", true, Fields(1, 0, 7), ACL_E_NO_IDENTITY, nullptr},
    {"Status0", true, Fields(0, 4, 7), ACL_E_NO_IDENTITY, nullptr},
    // Any other status comes back as it is, whatever the other fields hold.
    {"Status2", true, Fields(2, 4, 0), 2, nullptr},
    {"Status2BadLength", true, Fields(2, 99, 1), 2, nullptr},
    {"StatusHigh", true, Fields(0x80000001, 4, 0), 0x80000001, nullptr},
    {"WorkMode0", true, Fields(1, 4, 0), 0, L"A1B2C3D4"},
    {"WorkMode1", true, Fields(1, 4, 1), 1, L"A1B2C3D4"},
    {"WorkMode7", true, Fields(1, 4, 7), 7, L"A1B2C3D4"},
    // Little-endian, all 32 bits.
    {"WorkModeBytes", true, Fields(1, 4, 0x01020304), 0x01020304, L"A1B2C3D4"},
    {"WorkModeMax", true, Fields(1, 4, 0xFFFFFFFF), 0xFFFFFFFF, L"A1B2C3D4"},
};

class IdentityTable : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityTable, ResultAndText) {
  const IdentityCase& c = GetParam();
  std::unique_ptr<IdentityArea> area;
  // The area's name is fixed, so it must be gone before the next row runs; NoArea would otherwise
  // find it.
  if (c.areaExists) area = std::make_unique<IdentityArea>(c.fields);
  const std::vector<uint8_t> before = area ? area->Bytes() : std::vector<uint8_t>();

  wchar_t text[260];
  wcscpy(text, kUntouched);
  EXPECT_EQ(AclGetVerifiedID(text), c.expected);
  EXPECT_STREQ(text, c.text != nullptr ? c.text : kUntouched);
  // The area is only read.
  if (area) {
    EXPECT_EQ(area->Bytes(), before);
  }
}

// The row name becomes part of the test name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Area, IdentityTable, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Identity, NullTextBufferWithAndWithoutArea) {
  // Without an area the null buffer still wins over ACL_E_OPEN_FAILED.
  EXPECT_RESULT(ACL_E_NULL_BUFFER, AclGetVerifiedID(nullptr));
  IdentityArea area(Fields(1, 4, 0));
  EXPECT_RESULT(ACL_E_NULL_BUFFER, AclGetVerifiedID(nullptr));
}

// An area over a file of 512 bytes: opened, but no view of 1024 bytes fits.
class ShortArea {
 public:
  ShortArea() {
    file_.Reset(CreateFileW((dir_ / L"area.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file_);
    // Below 1024 bytes the IdentityArea constructor skips Fill, whose work mode at offset 584
    // would lie past the 512 bytes.
    area_ = std::make_unique<IdentityArea>(IdentityFields{}, file_.Get(), 512);
  }
  ~ShortArea() { area_.reset(); }

 private:
  // Keep this order: members are destroyed from last to first, so the mapping goes before the file
  // handle and the handle before the folder.
  qudtest::TempDir dir_;
  qud::UniqueFile file_;
  std::unique_ptr<IdentityArea> area_;
};

TEST(Identity, AreaSmallerThanTheViewCannotBeMapped) {
  ShortArea area;
  wchar_t text[260];
  wcscpy(text, kUntouched);
  EXPECT_RESULT(ACL_E_MAP_FAILED, AclGetVerifiedID(text));
  EXPECT_STREQ(text, kUntouched);
}

TEST(Identity, FollowsTheWriterBetweenCalls) {
  IdentityArea area(Fields(1, 4, 0));
  wchar_t text[260] = {};
  EXPECT_RESULT(0u, AclGetVerifiedID(text));
  // Rewrites the open area in place, so a result cached from the first call would fail here.
  area.Fill(Fields(0, 4, 0));
  EXPECT_RESULT(ACL_E_NO_IDENTITY, AclGetVerifiedID(text));
  // The byte 0F checks that a leading zero is kept: two digits per byte give 0FF0.
  area.Fill(Fields(1, 2, 5, {0x0F, 0xF0}));
  EXPECT_EQ(AclGetVerifiedID(text), 5u);
  EXPECT_STREQ(text, L"0FF0");
}

TEST(Identity, LeavesNoHandleOrViewBehind) {
  const long before = qudtest::CountProcessHandles();
  ASSERT_GT(before, 0);
  wchar_t text[260] = {};
  // Fifty calls turn a leak of one handle per call into a clear difference.
  for (int i = 0; i < 50; ++i) EXPECT_RESULT(ACL_E_OPEN_FAILED, AclGetVerifiedID(text));
  {
    IdentityArea area(Fields(1, 4, 7));
    // Counted after the area exists, because the area holds a handle of its own.
    const long withArea = qudtest::CountProcessHandles();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(AclGetVerifiedID(text), 7u);
    // This failure comes after the length has been read, so the call must release both handle and
    // view on its error path.
    area.Fill(Fields(1, 17, 7));
    for (int i = 0; i < 50; ++i) EXPECT_RESULT(ACL_E_ID_TOO_LONG, AclGetVerifiedID(text));
    EXPECT_EQ(qudtest::CountProcessHandles(), withArea);
  }
  {
    // Here the open succeeds and the mapping fails, which leaves just the handle to close.
    ShortArea small;
    const long withArea = qudtest::CountProcessHandles();
    for (int i = 0; i < 50; ++i) EXPECT_RESULT(ACL_E_MAP_FAILED, AclGetVerifiedID(text));
    EXPECT_EQ(qudtest::CountProcessHandles(), withArea);
  }
  EXPECT_EQ(qudtest::CountProcessHandles(), before);
  // Once every handle is gone the area is gone too, so no view kept it.
  EXPECT_RESULT(ACL_E_OPEN_FAILED, AclGetVerifiedID(text));
}

}  // namespace
