// IUData through QuixUserData.dll: instances, argument tests, and the list
// operations on real record files in a fresh folder per test.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "RecordTestUtil.h"
#include "ResultCheck.h"

namespace {

using namespace rectest;

// The library calls key callbacks through a plain function pointer that carries no context of the
// test's own, so the count lives in a global. Tests zero it just before a call they expect to be
// refused; a count of 0 afterwards shows that the refusal came before any key was derived.
int g_keyCalls = 0;
// Yields the same block as KeyA, so it fits the lists these tests store with KeyA. A bad argument
// that slipped through would reach the real list and show up as a changed file or a wrong result.
int QUD_STDCALL CountingKeyA(const unsigned char* id, unsigned long idLen, unsigned char* block,
                             unsigned long* len) {
  ++g_keyCalls;
  return KeyA(id, idLen, block, len);
}

// Gives each test its own IUData instance on top of the base's own folder. The helpers work on the
// list of id_, and their key defaults to KeyA; tests that mix keys pass the callback explicitly.
class UDataTest : public RecordDirTest {
 protected:
  // A fatal failure here makes gtest skip the test body but still run TearDown, which then passes
  // the null ud_ to the delete function; that is expected to return 0.
  void SetUp() override { ASSERT_EQ(0, UdCreateUDataInstance(&ud_)); }
  void TearDown() override { EXPECT_EQ(0, UdDeleteUDataInstance(ud_)); }

  // Returns the operation's result unchecked, so that tests can expect a refusal as well as
  // success.
  unsigned long Add(const std::wstring& name, const std::wstring& value,
                    const std::wstring& qualifier, UD_KEY_CALLBACK cb = KeyA) {
    _UD_RECORD r = MakeRecord(name, value, qualifier);
    return ud_->AddRecord(id_.data(), 16, &r, cb);
  }
  // Takes the list by value: the call works on a mutable copy, and the caller's vector stays fit
  // for comparing with what was stored.
  unsigned long AddAll(std::vector<_UD_RECORD> records, UD_KEY_CALLBACK cb = KeyA) {
    return ud_->AddRecords(id_.data(), 16, records.data(),
                           static_cast<unsigned long>(records.size()), cb);
  }
  // The whole list, the way a caller reads it: count, then records.
  std::vector<Texts> List(UD_KEY_CALLBACK cb = KeyA) {
    unsigned long n = 0;
    // A null record pointer asks for the count alone. The checks here are EXPECT because gtest's
    // fatal assertions need a function returning void.
    EXPECT_RESULT(0u, ud_->GetRecords(id_.data(), 16, nullptr, &n, cb));
    std::vector<_UD_RECORD> records(n);
    // For an empty list records.data() may be null, which makes this a second count query; it must
    // succeed as well.
    EXPECT_RESULT(0u, ud_->GetRecords(id_.data(), 16, records.data(), &n, cb));
    return TextsOf(records);
  }
  // The file as stored, still enciphered. Comparing these bytes before and after a refused call
  // catches changes that reading the records back would not show.
  Bytes FileBytes() { return qudtest::ReadFileBytes(RecordPath(id_)); }

  IUData* ud_ = nullptr;
};

// ---------------------------------------------------------------------------
// Instances

TEST(UDataInstance, NullAddressIsRefused) {
  EXPECT_EQ(static_cast<int>(UD_E_INVALID_ARG), UdCreateUDataInstance(nullptr));
}

TEST(UDataInstance, NullDeleteDoesNothing) { EXPECT_EQ(0, UdDeleteUDataInstance(nullptr)); }

// A record added through one instance is read through another after the first is gone, so the list
// has to live in the file and not in the instance. The lookup's N and Q against the stored n and q
// also exercise matching without regard to case.
TEST_F(UDataTest, InstancesAreDistinctAndOutliveEachOther) {
  IUData* a = nullptr;
  IUData* b = nullptr;
  ASSERT_EQ(0, UdCreateUDataInstance(&a));
  ASSERT_EQ(0, UdCreateUDataInstance(&b));
  EXPECT_NE(a, b);
  EXPECT_NE(a, ud_);
  _UD_RECORD r = MakeRecord(L"n", L"v", L"q");
  ASSERT_RESULT(0u, a->AddRecord(id_.data(), 16, &r, KeyA));
  // Deleting a before b reads is the point of the test: b must not depend on anything that a held.
  EXPECT_EQ(0, UdDeleteUDataInstance(a));
  _UD_RECORD wanted = MakeRecord(L"N", L"", L"Q");
  EXPECT_RESULT(0u, b->GetRecordValue(id_.data(), 16, &wanted, KeyA));
  EXPECT_EQ(std::wstring(L"v"), wanted.szValue);
  EXPECT_EQ(0, UdDeleteUDataInstance(b));
}

// ---------------------------------------------------------------------------
// Argument tests

// The arguments of one call; each case spoils one of them.
struct Args {
  const unsigned char* id;
  unsigned long idLen;
  _UD_RECORD* records;
  unsigned long* count;
  UD_KEY_CALLBACK cb;
  const unsigned char* image;
  unsigned long imageLen;
};
// One bit per pointer argument, so an operation's set is an OR of them. GetRecordsFromBuffer, for
// example, has 16 + 1 + 4 + 8 = 29.
enum Tested : unsigned { kId = 1, kRecords = 2, kCount = 4, kCallback = 8, kImage = 16 };

// Brings methods with different parameter lists to one signature, so a single loop can run them
// all; a call simply leaves the Args members it has no use for.
struct Operation {
  const char* name;
  unsigned tested;  // the pointers that must not be null
  std::function<unsigned long(IUData*, const Args&)> call;
};

// The two list reads leave out kRecords because a null record pointer is legal there and asks for
// the count. DelRecordFile takes neither record nor callback, so its set is just kId. A new
// operation needs a row here to get the argument tests.
const Operation kOperations[] = {
    {"GetRecords", kId | kCount | kCallback,
     [](IUData* u, const Args& a) { return u->GetRecords(a.id, a.idLen, a.records, a.count, a.cb); }},
    {"GetRecordValue", kId | kRecords | kCallback,
     [](IUData* u, const Args& a) { return u->GetRecordValue(a.id, a.idLen, a.records, a.cb); }},
    {"AddRecords", kId | kRecords | kCallback,
     [](IUData* u, const Args& a) { return u->AddRecords(a.id, a.idLen, a.records, 1, a.cb); }},
    {"AddRecord", kId | kRecords | kCallback,
     [](IUData* u, const Args& a) { return u->AddRecord(a.id, a.idLen, a.records, a.cb); }},
    {"UpdateRecordValue", kId | kRecords | kCallback,
     [](IUData* u, const Args& a) { return u->UpdateRecordValue(a.id, a.idLen, a.records, a.cb); }},
    {"DelRecordFile", kId, [](IUData* u, const Args& a) { return u->DelRecordFile(a.id, a.idLen); }},
    {"DelRecord", kId | kRecords | kCallback,
     [](IUData* u, const Args& a) { return u->DelRecord(a.id, a.idLen, a.records, a.cb); }},
    {"GetRecordsFromBuffer", kImage | kId | kCount | kCallback,
     [](IUData* u, const Args& a) {
       return u->GetRecordsFromBuffer(a.image, a.imageLen, a.id, a.idLen, a.records, a.count, a.cb);
     }},
};

TEST_F(UDataTest, EveryOperationRefusesBadArgumentsAndTouchesNoFile) {
  ASSERT_EQ(0u, Add(L"Alpha", L"1", L"q"));
  const Bytes before = FileBytes();
  const std::vector<std::wstring> files = FilesIn(dir_.Path());
  // A missing identifier's file must not come into being either.
  for (const KeyId* id : {&id_, &other_}) {
    for (const Operation& op : kOperations) {
      _UD_RECORD record = MakeRecord(L"Alpha", L"2", L"q");
      // Starts at a known value so the check after each refusal can tell that the count was not
      // written.
      unsigned long count = 1;
      // A complete set of valid arguments. Each bad case copies it and changes one member, so a
      // refusal can be put down to that member.
      const Args good{id->data(), 16, &record, &count, CountingKeyA, before.data(),
                      static_cast<unsigned long>(before.size())};
      std::vector<std::pair<std::string, Args>> bad;
      // Pointer 0 marks a case for all operations, the two wrong lengths. Otherwise the case is
      // dropped if the operation does not test that pointer: for DelRecordFile, 1 & 2 is 0, so no
      // null record case arises and 3 cases remain. GetRecordsFromBuffer gets 6: two lengths and
      // four pointers.
      auto spoil = [&](unsigned pointer, const char* what, const std::function<void(Args*)>& f) {
        if (pointer != 0 && (op.tested & pointer) == 0) return;
        Args a = good;
        f(&a);
        bad.push_back({what, a});
      };
      spoil(0, "length 15", [](Args* a) { a->idLen = 15; });
      spoil(0, "length 17", [](Args* a) { a->idLen = 17; });
      spoil(kId, "null id", [](Args* a) { a->id = nullptr; });
      spoil(kRecords, "null record", [](Args* a) { a->records = nullptr; });
      spoil(kCount, "null count", [](Args* a) { a->count = nullptr; });
      spoil(kCallback, "null callback", [](Args* a) { a->cb = nullptr; });
      spoil(kImage, "null image", [](Args* a) { a->image = nullptr; });
      for (const auto& [what, args] : bad) {
        SCOPED_TRACE(std::string(op.name) + ", " + what);
        g_keyCalls = 0;
        EXPECT_RESULT(UD_E_INVALID_ARG, op.call(ud_, args));
        EXPECT_EQ(0, g_keyCalls);
        EXPECT_EQ(1u, count);
        EXPECT_EQ(before, FileBytes());
        // For other_, which has no list, this is the check that matters: the refused call must not
        // have created a file under its name.
        EXPECT_EQ(files, FilesIn(dir_.Path()));
      }
    }
  }
}

TEST_F(UDataTest, TextsNotTerminatedWithinTheirFieldsAreRefused) {
  ASSERT_EQ(0u, Add(L"Alpha", L"1", L"q"));
  const Bytes before = FileBytes();
  // Offsets by field name, so that a row can list the fields it reads as text and the loop below
  // can spoil the one it is at.
  const std::pair<const char*, size_t> fields[] = {{"szName", offsetof(_UD_RECORD, szName)},
                                                   {"szValue", offsetof(_UD_RECORD, szValue)},
                                                   {"szQualifier",
                                                    offsetof(_UD_RECORD, szQualifier)}};
  struct Row {
    const char* op;
    std::vector<const char*> fields;  // the texts the operation reads
    std::function<unsigned long(_UD_RECORD*)> call;
  };
  const Row rows[] = {
      {"GetRecordValue", {"szName", "szQualifier"},
       [&](_UD_RECORD* r) { return ud_->GetRecordValue(id_.data(), 16, r, CountingKeyA); }},
      {"AddRecord", {"szName", "szValue", "szQualifier"},
       [&](_UD_RECORD* r) { return ud_->AddRecord(id_.data(), 16, r, CountingKeyA); }},
      {"AddRecords (second record)", {"szName", "szValue", "szQualifier"},
       [&](_UD_RECORD* r) {
         // The unterminated record comes second, behind a good one, so checking just the first
         // record of the array would not pass.
         _UD_RECORD two[2] = {MakeRecord(L"fine", L"", L""), *r};
         return ud_->AddRecords(id_.data(), 16, two, 2, CountingKeyA);
       }},
      {"UpdateRecordValue", {"szName", "szValue", "szQualifier"},
       [&](_UD_RECORD* r) { return ud_->UpdateRecordValue(id_.data(), 16, r, CountingKeyA); }},
      {"DelRecord", {"szName", "szQualifier"},
       [&](_UD_RECORD* r) { return ud_->DelRecord(id_.data(), 16, r, CountingKeyA); }},
  };
  for (const Row& row : rows) {
    for (const char* field : row.fields) {
      SCOPED_TRACE(std::string(row.op) + ", " + field);
      // The value differs from the stored 1, so an update that got through would alter the file.
      _UD_RECORD r = MakeRecord(L"Alpha", L"2", L"q");
      for (const auto& [name, offset] : fields) {
        if (std::string(name) == field) {
          // Fills all UD_TEXT_LEN units of the field, which leaves no room for a terminator inside
          // it.
          wmemset(reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(&r) + offset), L'x',
                  UD_TEXT_LEN);
        }
      }
      g_keyCalls = 0;
      EXPECT_RESULT(UD_E_INVALID_ARG, row.call(&r));
      EXPECT_EQ(0, g_keyCalls) << "refused before the file is read";
      EXPECT_EQ(before, FileBytes());
    }
  }
  // The value of a lookup is only written, so it need not be terminated.
  _UD_RECORD wanted = MakeRecord(L"Alpha", L"", L"q");
  wmemset(wanted.szValue, L'x', UD_TEXT_LEN);
  EXPECT_RESULT(0u, ud_->GetRecordValue(id_.data(), 16, &wanted, KeyA));
  EXPECT_EQ(std::wstring(L"1"), wanted.szValue);
  // The value 1 takes unit 0 and its terminator unit 1, so unit 2 is the first that must keep its
  // x.
  EXPECT_EQ(L'x', wanted.szValue[2]) << "units behind the terminator stay";
}

// ---------------------------------------------------------------------------
// Operations

TEST_F(UDataTest, CountOfAMissingListCannotBeOpened) {
  // An arbitrary non-zero start: a failed count must leave the caller's variable alone, not set it
  // to 0.
  unsigned long n = 9;
  EXPECT_RESULT(UD_E_OPEN_FAILED, ud_->GetRecords(id_.data(), 16, nullptr, &n, KeyA));
  EXPECT_EQ(9u, n);
}

// Lookups ignore case, but adding does not search for a match: a name and qualifier that differ
// just in case become a further record behind the first, not an update of it.
TEST_F(UDataTest, FirstAddCreatesTheFileAndOtherCaseAppendsASecondRecord) {
  ASSERT_EQ(0u, Add(L"Name", L"v1", L"Qual"));
  EXPECT_TRUE(qudtest::FileExists(RecordPath(id_)));
  EXPECT_EQ((std::vector<Texts>{{L"Name", L"v1", L"Qual"}}), List());
  ASSERT_EQ(0u, Add(L"NAME", L"v2", L"qual"));
  EXPECT_EQ((std::vector<Texts>{{L"Name", L"v1", L"Qual"}, {L"NAME", L"v2", L"qual"}}), List());
}

// Starts from three records of which the first and third match each other when case is ignored and
// the middle one does not. That lets a test tell the first match from the last, and a change to
// one record from a change to all matches.
class UDataListTest : public UDataTest {
 protected:
  void SetUp() override {
    // Must run first, because it creates the instance that AddAll uses.
    UDataTest::SetUp();
    ASSERT_EQ(0u, AddAll({MakeRecord(L"Server", L"first", L"Main"),
                          MakeRecord(L"other", L"x", L"Main"),
                          MakeRecord(L"SERVER", L"second", L"MAIN")}));
  }
  // The same records as SetUp adds, in the same order; change both together.
  const std::vector<Texts> stored_ = {
      {L"Server", L"first", L"Main"}, {L"other", L"x", L"Main"}, {L"SERVER", L"second", L"MAIN"}};
};

// The result first, not second, shows which match was taken. The value passed in is overwritten,
// while name and qualifier keep the caller's case instead of taking the stored one.
TEST_F(UDataListTest, LookupIgnoresCaseAndTakesTheFirstMatch) {
  _UD_RECORD wanted = MakeRecord(L"server", L"junk", L"main");
  ASSERT_RESULT(0u, ud_->GetRecordValue(id_.data(), 16, &wanted, KeyA));
  EXPECT_EQ((Texts{L"server", L"first", L"main"}), TextsOf(wanted));
}

// The probes are near misses: a qualifier one letter short, a name with a trailing space, a
// qualifier with one letter more. Their values equal the stored ones, which must not help them
// match.
TEST_F(UDataListTest, NoMatchIsNotFoundForLookupAndNoRecordForChanges) {
  const Bytes before = FileBytes();
  // Only A to Z fold; the value takes no part in matching.
  for (const _UD_RECORD& probe : {MakeRecord(L"Server", L"first", L"Mai"),
                                  MakeRecord(L"Server ", L"first", L"Main"),
                                  MakeRecord(L"other", L"x", L"Main\u00e4")}) {
    SCOPED_TRACE(qudtest::Narrow(probe.szName) + "/" + qudtest::Narrow(probe.szQualifier));
    _UD_RECORD r = probe;
    // A lookup and a change report the same miss with different codes, and the lookup must leave
    // the caller's record as it was.
    EXPECT_RESULT(UD_E_NOT_FOUND, ud_->GetRecordValue(id_.data(), 16, &r, KeyA));
    EXPECT_EQ(TextsOf(probe), TextsOf(r));
    EXPECT_RESULT(UD_E_NO_RECORD, ud_->UpdateRecordValue(id_.data(), 16, &r, KeyA));
    EXPECT_RESULT(UD_E_NO_RECORD, ud_->DelRecord(id_.data(), 16, &r, KeyA));
  }
  EXPECT_EQ(before, FileBytes());
}

TEST_F(UDataTest, OnlyLettersAToZFoldInMatching) {
  ASSERT_EQ(0u, Add(L"\u00c4pfel", L"1", L"Stra\u00dfe"));
  // Matches because the umlaut and the sharp s are the same characters as stored and just the
  // plain letters change case. The next probe differs in the umlaut's case alone and must miss.
  _UD_RECORD same = MakeRecord(L"\u00c4PFEL", L"", L"STRA\u00dfE");
  EXPECT_RESULT(0u, ud_->GetRecordValue(id_.data(), 16, &same, KeyA));
  _UD_RECORD folded = MakeRecord(L"\u00e4pfel", L"", L"Stra\u00dfe");
  EXPECT_RESULT(UD_E_NOT_FOUND, ud_->GetRecordValue(id_.data(), 16, &folded, KeyA));
}

// The probe matches the first and third records, and its name has exactly the third's case; still
// the first one changes. Its stored name and qualifier keep their own case, so an update replaces
// the value alone.
TEST_F(UDataListTest, UpdateChangesOnlyTheFirstMatch) {
  _UD_RECORD change = MakeRecord(L"SERVER", L"changed", L"main");
  ASSERT_RESULT(0u, ud_->UpdateRecordValue(id_.data(), 16, &change, KeyA));
  EXPECT_EQ((std::vector<Texts>{{L"Server", L"changed", L"Main"},
                                {L"other", L"x", L"Main"},
                                {L"SERVER", L"second", L"MAIN"}}),
            List());
}

TEST_F(UDataListTest, DelRecordOfTheMiddleKeepsTheOthersInOrder) {
  _UD_RECORD gone = MakeRecord(L"OTHER", L"", L"main");
  ASSERT_RESULT(0u, ud_->DelRecord(id_.data(), 16, &gone, KeyA));
  EXPECT_EQ((std::vector<Texts>{stored_[0], stored_[2]}), List());
}

TEST_F(UDataListTest, AddRecordsOfNoneRewritesTheSameRecords) {
  _UD_RECORD unused = MakeRecord(L"never", L"", L"");
  ASSERT_RESULT(0u, ud_->AddRecords(id_.data(), 16, &unused, 0, KeyA));
  EXPECT_EQ(stored_, List());
}

// KeyA derives different blocks from these identifiers: the first byte is 0x10 ^ 0x3C = 0x2C for
// id_ and 0x80 ^ 0x3C = 0xBC for other_. Reading must succeed with each of them, so the key for an
// image cannot hang on the identifier passed in.
TEST_F(UDataListTest, ImageReadsUnderAnyIdentifier) {
  const Bytes image = FileBytes();
  for (const KeyId& any : {id_, other_, MakeKeyId(0xEE)}) {
    unsigned long n = 0;
    ASSERT_RESULT(0u, ud_->GetRecordsFromBuffer(image.data(), static_cast<unsigned long>(image.size()),
                                            any.data(), 16, nullptr, &n, KeyA));
    ASSERT_EQ(3u, n);
    std::vector<_UD_RECORD> got(n);
    ASSERT_RESULT(0u, ud_->GetRecordsFromBuffer(image.data(), static_cast<unsigned long>(image.size()),
                                            any.data(), 16, got.data(), &n, KeyA));
    EXPECT_EQ(stored_, TextsOf(got));
  }
  unsigned long n = 0;
  // A full file has 41344 bytes, of which the data area takes 80 x 512 = 40960, so 384 bytes end
  // just where that area would begin. Such an image is refused as a bad argument, although its
  // pointer is valid.
  EXPECT_RESULT(UD_E_INVALID_ARG, ud_->GetRecordsFromBuffer(image.data(), 384, id_.data(), 16, nullptr, &n, KeyA));
}

// Removing the last record deletes the file and does not leave an empty list behind. The missing
// list then gives different results: reading cannot open it, deleting does not find it.
TEST_F(UDataTest, DelRecordOfTheOnlyRecordRemovesTheFile) {
  ASSERT_EQ(0u, Add(L"only", L"1", L""));
  _UD_RECORD gone = MakeRecord(L"ONLY", L"", L"");
  ASSERT_RESULT(0u, ud_->DelRecord(id_.data(), 16, &gone, KeyA));
  EXPECT_FALSE(qudtest::FileExists(RecordPath(id_)));
  unsigned long n = 0;
  EXPECT_RESULT(UD_E_OPEN_FAILED, ud_->GetRecords(id_.data(), 16, nullptr, &n, KeyA));
  EXPECT_RESULT(UD_E_NOT_FOUND, ud_->DelRecordFile(id_.data(), 16));
}

TEST_F(UDataTest, DelRecordFileRemovesTheListButNotTheLock) {
  ASSERT_EQ(0u, Add(L"a", L"1", L""));
  ASSERT_RESULT(0u, ud_->DelRecordFile(id_.data(), 16));
  EXPECT_EQ(std::vector<std::wstring>{kLockFile}, FilesIn(dir_.Path()));
}

// An empty list is a valid state, distinct from a missing one: here the count succeeds with 0,
// where a missing file gives UD_E_OPEN_FAILED.
TEST_F(UDataTest, AddRecordsOfNoneOnAMissingFileCreatesAnEmptyList) {
  _UD_RECORD unused = MakeRecord(L"never", L"", L"");
  ASSERT_RESULT(0u, ud_->AddRecords(id_.data(), 16, &unused, 0, KeyA));
  EXPECT_TRUE(qudtest::FileExists(RecordPath(id_)));
  EXPECT_TRUE(List().empty());
}

TEST_F(UDataTest, AddRecordOverAnotherKeyBlocksFileStartsAfresh) {
  ASSERT_EQ(0u, AddAll({MakeRecord(L"b1", L"", L""), MakeRecord(L"b2", L"", L"")}, KeyB));
  ASSERT_EQ(0u, Add(L"a", L"1", L"", KeyA));
  EXPECT_EQ((std::vector<Texts>{{L"a", L"1", L""}}), List(KeyA));
  unsigned long n = 0;
  EXPECT_RESULT(UD_E_NOT_THIS_KEY, ud_->GetRecords(id_.data(), 16, nullptr, &n, KeyB));
}

TEST_F(UDataTest, AddThatOverflowsKeepsTheStoredRecords) {
  const std::vector<_UD_RECORD> full = FullList();
  ASSERT_EQ(0u, AddAll(full));
  const Bytes before = FileBytes();
  // A record takes 10 bytes plus 2 per character, so even one with three empty texts needs 10, and
  // the full list has already used all 40960.
  EXPECT_RESULT(UD_E_LIST_TOO_LARGE, Add(L"", L"", L""));
  EXPECT_EQ(before, FileBytes());
  EXPECT_EQ(TextsOf(full), List());
  // The refused add must leave no further file behind. The + 1 skips the backslash after the
  // folder. FilesIn sorts, so this order relies on the record file's name sorting before the
  // lock's.
  EXPECT_EQ((std::vector<std::wstring>{RecordPath(id_).substr(dir_.Path().size() + 1), kLockFile}),
            FilesIn(dir_.Path()));
}

TEST_F(UDataTest, MoreRecordsThanEverFitAreTooLarge) {
  // Zeroed records have empty texts and take 10 bytes each: 4096 of them make 40960, exactly the
  // data area, and 4097 are one too many.
  std::vector<_UD_RECORD> many(4097);
  EXPECT_RESULT(UD_E_LIST_TOO_LARGE, AddAll(many));
  // No lock file either: the refusal comes before the operation leaves anything in the folder.
  EXPECT_TRUE(FilesIn(dir_.Path()).empty());
  many.pop_back();
  ASSERT_EQ(0u, AddAll(many));
  EXPECT_RESULT(UD_E_LIST_TOO_LARGE, Add(L"", L"", L""));
  EXPECT_EQ(4096u, List().size());
}

TEST_F(UDataTest, UpdateThatOutgrowsTheDataAreaKeepsTheStoredRecords) {
  std::vector<_UD_RECORD> full = FullList();  // exactly 40960 bytes
  ASSERT_EQ(0u, AddAll(full));
  const Bytes before = FileBytes();
  _UD_RECORD longer = full[1];
  wcscat(longer.szValue, L"+");
  EXPECT_RESULT(UD_E_LIST_TOO_LARGE, ud_->UpdateRecordValue(id_.data(), 16, &longer, KeyA));
  EXPECT_EQ(before, FileBytes());
  // One unit shorter fits, and then the unit it freed.
  _UD_RECORD shorter = full[1];
  shorter.szValue[wcslen(shorter.szValue) - 1] = L'\0';
  ASSERT_RESULT(0u, ud_->UpdateRecordValue(id_.data(), 16, &shorter, KeyA));
  full[1] = shorter;
  EXPECT_EQ(TextsOf(full), List());
  _UD_RECORD other = full[0];
  wcscat(other.szValue, L"+");
  ASSERT_RESULT(0u, ud_->UpdateRecordValue(id_.data(), 16, &other, KeyA));
  full[0] = other;
  EXPECT_EQ(TextsOf(full), List());
}

// A list stored in another writer's form, all of which the reader accepts:
// a wrong body length, an odd text length (under the body length of its
// units), a zero unit inside a text and bytes behind the last record. A change writes the list exactly as a
// fresh list of the records read from it, changed.
TEST_F(UDataTest, ChangeRewritesAListOfAnotherFormAsAFreshList) {
  const Bytes stored = {
      'L', 'I', 99, 0, 10, 0, 'A', 0, 'l', 0, 'p', 0, 'h', 0, 'a', 0, 2, 0, '1', 0, 2, 0, 'q', 0,
      'L', 'I', 18, 0, 2, 0, 'B', 0, 3, 0, 'x', 0, 0x55, 8, 0, 'Q', 0, 'u', 0, 'a', 0, 'l', 0,
      'L', 'I', 14, 0, 6, 0, 'C', 0, 0, 0, 'z', 0, 2, 0, '2', 0, 0, 0,
      0xAB, 0xCD, 0xEF};
  const std::vector<Texts> read = {{L"Alpha", L"1", L"q"}, {L"B", L"x", L"Qual"}, {L"C", L"2", L""}};
  _UD_RECORD added = MakeRecord(L"D", L"4", L"z");
  _UD_RECORD changed = MakeRecord(L"c", L"two", L"");
  _UD_RECORD gone = MakeRecord(L"alpha", L"", L"Q");
  const struct {
    const char* name;
    std::function<unsigned long()> call;
    std::vector<Texts> after;
  } changes[] = {
      {"AddRecord", [&] { return ud_->AddRecord(id_.data(), 16, &added, KeyA); },
       {read[0], read[1], read[2], {L"D", L"4", L"z"}}},
      {"AddRecords of none", [&] { return ud_->AddRecords(id_.data(), 16, &added, 0, KeyA); },
       read},
      {"UpdateRecordValue", [&] { return ud_->UpdateRecordValue(id_.data(), 16, &changed, KeyA); },
       {read[0], read[1], {L"C", L"two", L""}}},
      {"DelRecord", [&] { return ud_->DelRecord(id_.data(), 16, &gone, KeyA); }, {read[1], read[2]}},
  };
  const KeyBlock key = KeyOf(KeyA, id_);
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    ASSERT_EQ(0u, AddAll({MakeRecord(L"Alpha", L"1", L"q"), MakeRecord(L"B", L"x", L"Qual"),
                          MakeRecord(L"C", L"2", L"")}));
    Bytes file = FileBytes();
    EditEnciphered(&file, 384, 40960, key, [&](Bytes* area) { Splice(area, 0, stored); });
    ASSERT_TRUE(qudtest::WriteFileBytes(RecordPath(id_), file));
    ASSERT_EQ(read, List());

    ASSERT_RESULT(0u, change.call());
    const Bytes written = FileBytes();
    ASSERT_EQ(change.after, List());
    ASSERT_RESULT(0u, ud_->DelRecordFile(id_.data(), 16));
    std::vector<_UD_RECORD> fresh;
    for (const Texts& t : change.after) fresh.push_back(MakeRecord(t.name, t.value, t.qualifier));
    ASSERT_EQ(0u, AddAll(fresh));
    EXPECT_EQ(FileBytes(), written);
    ASSERT_RESULT(0u, ud_->DelRecordFile(id_.data(), 16));
  }
}

// Each operation asks the callback for the key block as often as it reads
// and writes the file: once for a read, once more for the rewrite.
TEST_F(UDataTest, CallbackIsCalledOncePerReadAndOncePerWrite) {
  _UD_RECORD a = MakeRecord(L"a", L"changed", L"");
  _UD_RECORD b = MakeRecord(L"b", L"2", L"");
  unsigned long n = 0;
  std::vector<_UD_RECORD> records(2);
  const struct {
    const char* name;
    std::function<unsigned long()> call;
    int calls;
  } operations[] = {
      {"AddRecord of a new list", [&] { return ud_->AddRecord(id_.data(), 16, &a, CountingKeyA); }, 1},
      {"AddRecord", [&] { return ud_->AddRecord(id_.data(), 16, &b, CountingKeyA); }, 2},
      {"GetRecords, count", [&] { return ud_->GetRecords(id_.data(), 16, nullptr, &n, CountingKeyA); }, 1},
      {"GetRecords", [&] { return ud_->GetRecords(id_.data(), 16, records.data(), &n, CountingKeyA); }, 1},
      {"GetRecordValue", [&] { return ud_->GetRecordValue(id_.data(), 16, &a, CountingKeyA); }, 1},
      {"UpdateRecordValue", [&] { return ud_->UpdateRecordValue(id_.data(), 16, &a, CountingKeyA); }, 2},
      {"DelRecord", [&] { return ud_->DelRecord(id_.data(), 16, &b, CountingKeyA); }, 2},
      {"DelRecord of the last", [&] { return ud_->DelRecord(id_.data(), 16, &a, CountingKeyA); }, 1},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    g_keyCalls = 0;
    EXPECT_RESULT(0u, op.call());
    EXPECT_EQ(op.calls, g_keyCalls);
  }
}

// ---------------------------------------------------------------------------
// Callbacks that produce no key

// Fails and leaves the key block as the library filled it.
int QUD_STDCALL FailingKey(const unsigned char*, unsigned long, unsigned char*, unsigned long*) {
  // The -1 does not settle the outcome by itself, since OneByteKey returns it too and still counts
  // as a key. What differs is whether the block was written.
  return -1;
}
// Writes one byte of the block and fails: a key block all the same.
int QUD_STDCALL OneByteKey(const unsigned char*, unsigned long, unsigned char* block,
                           unsigned long*) {
  // Index 23 is the last byte of the 24-byte block, so looking at the leading bytes alone would
  // take this block for an untouched one.
  block[23] = 0x00;
  return -1;
}

// A callback that produced nothing never replaces a list written under a
// real key: every change is refused with the key check's result and the
// file stays byte for byte; the list still reads with its own key.
TEST_F(UDataTest, CallbackThatProducedNothingLeavesAListOfARealKey) {
  const std::vector<_UD_RECORD> three = {MakeRecord(L"a", L"1", L""), MakeRecord(L"b", L"2", L""),
                                         MakeRecord(L"c", L"3", L"")};
  ASSERT_EQ(0u, AddAll(three));
  const Bytes before = FileBytes();
  _UD_RECORD a = MakeRecord(L"a", L"changed", L"");
  _UD_RECORD more = MakeRecord(L"d", L"4", L"");
  // Includes adding no records, which also rewrites the file and could therefore replace the list
  // just as a real add could.
  const struct {
    const char* name;
    std::function<unsigned long()> call;
  } changes[] = {
      {"AddRecord", [&] { return ud_->AddRecord(id_.data(), 16, &more, FailingKey); }},
      {"AddRecords", [&] { return ud_->AddRecords(id_.data(), 16, &more, 1, FailingKey); }},
      {"AddRecords of none", [&] { return ud_->AddRecords(id_.data(), 16, &more, 0, FailingKey); }},
      {"UpdateRecordValue", [&] { return ud_->UpdateRecordValue(id_.data(), 16, &a, FailingKey); }},
      {"DelRecord", [&] { return ud_->DelRecord(id_.data(), 16, &a, FailingKey); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    // With a real but different key, adding would start the list afresh instead, so this result is
    // what keeps a failed callback from wiping the stored records.
    EXPECT_RESULT(UD_E_NOT_THIS_KEY, change.call());
    EXPECT_EQ(before, FileBytes());
  }
  EXPECT_EQ(TextsOf(three), List(KeyA));
}

// Where there is no list, or one written under the fill, such a callback
// works as any other: the fill is its key block.
TEST_F(UDataTest, CallbackThatProducedNothingWorksWithoutAListOrOnItsOwn) {
  ASSERT_EQ(0u, Add(L"first", L"1", L"", FailingKey));
  // Succeeds in appending only if the block is filled the same way on each call; a varying fill
  // would not fit the list that the first add wrote.
  ASSERT_EQ(0u, Add(L"second", L"2", L"", FailingKey));
  _UD_RECORD first = MakeRecord(L"first", L"one", L"");
  ASSERT_EQ(0u, ud_->UpdateRecordValue(id_.data(), 16, &first, FailingKey));
  EXPECT_EQ((std::vector<Texts>{{L"first", L"one", L""}, {L"second", L"2", L""}}),
            List(FailingKey));
  unsigned long n = 0;
  EXPECT_RESULT(UD_E_NOT_THIS_KEY, ud_->GetRecords(id_.data(), 16, nullptr, &n, KeyA));
  // A real key still starts a list of the fill afresh, as any other key's.
  ASSERT_EQ(0u, Add(L"real", L"r", L"", KeyA));
  EXPECT_EQ((std::vector<Texts>{{L"real", L"r", L""}}), List(KeyA));
}

// A callback that writes part of the block has produced a key: against a
// list of another key the list is started afresh.
TEST_F(UDataTest, CallbackThatWritesPartOfTheBlockIsARealKey) {
  ASSERT_EQ(0u, AddAll({MakeRecord(L"a", L"1", L""), MakeRecord(L"b", L"2", L"")}));
  ASSERT_EQ(0u, Add(L"mine", L"m", L"", OneByteKey));
  // Reads back because the 23 bytes the callback leaves alone hold the same fill each time, so
  // block and list agree again.
  EXPECT_EQ((std::vector<Texts>{{L"mine", L"m", L""}}), List(OneByteKey));
  unsigned long n = 0;
  EXPECT_RESULT(UD_E_NOT_THIS_KEY, ud_->GetRecords(id_.data(), 16, nullptr, &n, KeyA));
  // The bare fill must fail too, which shows that the one written byte became part of the key.
  EXPECT_RESULT(UD_E_NOT_THIS_KEY, ud_->GetRecords(id_.data(), 16, nullptr, &n, FailingKey));
}

// ---------------------------------------------------------------------------
// The library's reach

// The names of the functions a module imports from the system.
std::vector<std::string> ImportedFunctions(HMODULE module) {
  std::vector<std::string> names;
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return names;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       d->Name != 0; ++d) {
    const DWORD thunks = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
    for (auto* t = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + thunks); t->u1.AddressOfData != 0;
         ++t) {
      if (IMAGE_SNAP_BY_ORDINAL(t->u1.Ordinal)) continue;
      names.push_back(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData)->Name);
    }
  }
  return names;
}

// Every change to a record folder's name goes through the handle of its
// proven opening: the library cannot reach a file's attributes, deletion,
// rename or access list by its name, because it imports no function that
// would.
TEST(UDataReach, NoFileIsChangedOrQueriedByItsName) {
  const HMODULE library = GetModuleHandleW(L"QuixUserData.dll");
  ASSERT_NE(nullptr, library);
  const std::vector<std::string> imported = ImportedFunctions(library);
  ASSERT_NE(imported.end(), std::find(imported.begin(), imported.end(), "SetFileInformationByHandle"))
      << "the import table was read";
  for (const char* byName :
       {"DeleteFileW", "DeleteFileA", "MoveFileW", "MoveFileExW", "MoveFileA", "MoveFileExA",
        "ReplaceFileW", "CopyFileW", "CopyFileExW", "SetFileAttributesW", "SetFileAttributesA",
        "GetFileAttributesW", "GetFileAttributesA", "GetFileAttributesExW",
        "GetNamedSecurityInfoW", "SetNamedSecurityInfoW", "GetFileSecurityW", "SetFileSecurityW",
        "CreateHardLinkW", "RemoveDirectoryW"}) {
    EXPECT_EQ(imported.end(), std::find(imported.begin(), imported.end(), byName)) << byName;
  }
}

}  // namespace
