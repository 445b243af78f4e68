// The owner template: each value is closed exactly once, a move leaves the
// source empty, and the last-error code survives closing and moving.
#include <gtest/gtest.h>

#include <vector>

#include "common/Win32Owners.h"

namespace {

// Closed values in closing order, duplicates included, so comparing the whole vector checks both
// how often and in what order closes ran. It is global because the close function is a template
// argument and carries no state.
std::vector<int*> g_closed;

void RecordClose(int* p) {
  g_closed.push_back(p);
  SetLastError(ERROR_ACCESS_DENIED);  // a close that fails and says so
}

using TestOwner = qud::UniqueAny<int*, &RecordClose>;
using MinusOneOwner = qud::UniqueAny<int*, &RecordClose, -1>;

class OwnersTest : public ::testing::Test {
 protected:
  // The list outlives each test, so it is emptied here; otherwise closes from an earlier fixture's
  // owners would be counted.
  void SetUp() override { g_closed.clear(); }
  int a_ = 0;
  int b_ = 0;
};

TEST_F(OwnersTest, ClosesExactlyOnceOnEveryPath) {
  {
    TestOwner owner(&a_);
    EXPECT_TRUE(owner);
  }
  EXPECT_EQ(g_closed, std::vector<int*>{&a_});

  g_closed.clear();
  {
    TestOwner owner(&a_);
    owner.Reset(&b_);  // the old value goes at once, the new one at the end
    EXPECT_EQ(g_closed, std::vector<int*>{&a_});
  }
  EXPECT_EQ(g_closed, (std::vector<int*>{&a_, &b_}));

  // Release hands the pointer out and empties the owner, so the destructor at the end of the block
  // finds nothing to close.
  g_closed.clear();
  {
    TestOwner owner(&a_);
    EXPECT_EQ(owner.Release(), &a_);
    EXPECT_FALSE(owner);
  }
  EXPECT_TRUE(g_closed.empty()) << "a released value belongs to the caller";

  g_closed.clear();
  { TestOwner empty; }
  EXPECT_TRUE(g_closed.empty()) << "the invalid value is never closed";
}

TEST_F(OwnersTest, MoveLeavesTheSourceEmpty) {
  TestOwner source(&a_);
  TestOwner target(std::move(source));
  EXPECT_FALSE(source);
  EXPECT_EQ(target.Get(), &a_);

  TestOwner assigned(&b_);
  assigned = std::move(target);
  EXPECT_FALSE(target);
  EXPECT_EQ(assigned.Get(), &a_);
  EXPECT_EQ(g_closed, std::vector<int*>{&b_}) << "assignment closes what the target held";

  // Closing before taking the value over would record &a_ here and make the count 2.
  assigned = std::move(assigned);
  EXPECT_EQ(assigned.Get(), &a_) << "self-assignment keeps the value";
  EXPECT_EQ(g_closed.size(), 1u);
}

// RecordClose sets ERROR_ACCESS_DENIED on each call, so these checks pass only if the owner puts
// the earlier code back after closing.
TEST_F(OwnersTest, LastErrorSurvivesCloseAndMove) {
  {
    TestOwner owner(&a_);
    // Set inside the block, so that the close at its end runs between this call and the check.
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  TestOwner held(&a_);
  TestOwner other(&b_);
  SetLastError(ERROR_SHARING_VIOLATION);
  other = std::move(held);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST_F(OwnersTest, PutReleasesFirstAndTakesTheOutParameter) {
  TestOwner owner(&a_);
  // The old value is closed by put() itself, before anything is written through the slot.
  int** slot = owner.put();
  EXPECT_EQ(g_closed, std::vector<int*>{&a_});
  *slot = &b_;
  EXPECT_EQ(owner.Get(), &b_);
}

// The invalid value decides what gets closed: with -1 as the marker, nullptr is an ordinary value
// and reaches RecordClose.
TEST_F(OwnersTest, MinusOneIsTheInvalidValueWhereAsked) {
  MinusOneOwner owner;
  EXPECT_FALSE(owner);
  EXPECT_EQ(owner.Get(), reinterpret_cast<int*>(-1));
  TestOwner null_owner(nullptr);
  EXPECT_FALSE(null_owner);
  { MinusOneOwner null_is_valid_here(nullptr); }
  EXPECT_EQ(g_closed, std::vector<int*>{nullptr});
}

TEST(Win32Owners, RealHandlesAreClosed) {
  HANDLE raw = nullptr;
  {
    qud::UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(event);
    // The raw value is kept past the owner's life only to show that the system no longer accepts
    // it.
    raw = event.Get();
  }
  EXPECT_FALSE(SetEvent(raw));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  qud::UniqueFile file(CreateFileW(L"NUL", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(file);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so a file owner must test false
  // for that value.
  qud::UniqueFile missing(CreateFileW(L"Z:\\no\\such\\file", GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(missing);
}

}  // namespace
