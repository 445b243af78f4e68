// The VERSIONINFO resources of the shipped binaries and of the stand-ins,
// read back as Windows shows them, against the public header's version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuixUserData.h"
#include "TestSupport.h"

namespace {

using qudtest::BinDir;

// One binary's version resource, loaded once.
class VersionResource {
 public:
  // Asks for the size first, then reads the block into a buffer of that size. Either failure
  // leaves data_ empty, which is what Loaded() tests, and keeps the Windows error, taken before
  // another call can replace it.
  explicit VersionResource(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    error_ = size == 0 ? GetLastError() : 0;
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data_.data())) {
      error_ = GetLastError();
      data_.clear();
    }
  }
  bool Loaded() const { return !data_.empty(); }
  DWORD Error() const { return error_; }

  // The result points into data_, so it must not outlive this object. Null when the root block is
  // absent or too short to hold the structure.
  const VS_FIXEDFILEINFO* Fixed() const {
    void* p = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(data_.data(), L"\\", &p, &len) || len < sizeof(VS_FIXEDFILEINFO)) return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(p);
  }
  // A string of the first translation that the resource lists.
  std::wstring String(const wchar_t* name) const {
    // Mirrors one entry of the translation table, two 16-bit values with the language first; the
    // field order must stay.
    struct Translation {
      WORD language;
      WORD codePage;
    };
    void* p = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &p, &len) || len < sizeof(Translation))
      return L"(no translation)";
    const Translation* t = static_cast<const Translation*>(p);
    // The fixed parts of the path take 25 characters, which leaves 70 for the name and one for the
    // terminator.
    wchar_t path[96];
    // Language 0x0409 with code page 0x04B0 and "FileVersion" gives
    // \StringFileInfo\040904b0\FileVersion; the zero padding keeps each half at four digits.
    swprintf(path, 96, L"\\StringFileInfo\\%04x%04x\\%ls", t->language, t->codePage, name);
    if (!VerQueryValueW(data_.data(), path, &p, &len) || len == 0) return L"(missing)";
    return std::wstring(static_cast<const wchar_t*>(p));
  }

 private:
  std::vector<unsigned char> data_;
  DWORD error_ = 0;
};

// Converts character by character, so only ASCII text comes through unchanged.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// The file name serves twice: to find the binary in BinDir() and as the OriginalFilename it must
// state.
struct BinaryCase {
  const wchar_t* file;
  bool standIn;
};

class VersionInfo : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(VersionInfo, CarriesTheHeadersVersionAndNamesItself) {
  const BinaryCase& c = GetParam();
  const VersionResource v(BinDir() + L"\\" + c.file);
  // Stops here on failure, since the queries below need a filled buffer.
  ASSERT_TRUE(v.Loaded()) << Narrow(c.file) << ": GetFileVersionInfoW failed, error " << v.Error();

  const VS_FIXEDFILEINFO* fixed = v.Fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Two 16-bit parts share each DWORD: version 1.2.3 gives 0x00010002 here and 0x00030000 below,
  // so the fourth part must be zero.
  const DWORD ms = (QUIXUSERDATA_VERSION_MAJOR << 16) | QUIXUSERDATA_VERSION_MINOR;
  const DWORD ls = QUIXUSERDATA_VERSION_PATCH << 16;
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);

  const std::string text = QUIXUSERDATA_VERSION_TEXT;
  EXPECT_EQ(Narrow(v.String(L"FileVersion")), text);
  // The build's version: the commit's short identifier unless the tagged release.
  EXPECT_EQ(Narrow(v.String(L"ProductVersion")), QUIXUSERDATA_BUILD_VERSION_TEXT);
  EXPECT_EQ(v.String(L"OriginalFilename"), c.file);
  const std::string product = Narrow(v.String(L"ProductName"));
  // A search from position 0 matches only at the start, so further text may follow the prefix.
  EXPECT_EQ(product.rfind("QuixUserData", 0), 0u) << product;

  // Nobody may take a stand-in for the agent's component, nor the
  // library for a stand-in.
  const std::string description = Narrow(v.String(L"FileDescription"));
  const bool saysStandIn = description.find("Development stand-in") != std::string::npos &&
                           description.find("not the agent's component") != std::string::npos;
  EXPECT_EQ(saysStandIn, c.standIn) << description;
}

INSTANTIATE_TEST_SUITE_P(Binaries, VersionInfo,
                         ::testing::Values(BinaryCase{L"QuixUserData.dll", false},
                                           BinaryCase{L"quixud.exe", false},
                                           BinaryCase{L"Lodestore.dll", true},
                                           BinaryCase{L"Corekit.dll", true}));

// Ties the text macro to the numeric ones, which the test above compares with separate parts of
// the resource.
TEST(VersionMacro, TextSpellsTheNumbers) {
  const std::string expected = std::to_string(QUIXUSERDATA_VERSION_MAJOR) + "." +
                               std::to_string(QUIXUSERDATA_VERSION_MINOR) + "." +
                               std::to_string(QUIXUSERDATA_VERSION_PATCH);
  EXPECT_EQ(std::string(QUIXUSERDATA_VERSION_TEXT), expected);
}

}  // namespace
