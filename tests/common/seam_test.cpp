/*
 * Tests Seam, which holds a value made on first use by a production function; a test can replace
 * or change that value, set it under a guard, or reset it. TEXT counts its productions, so the
 * tests can see when the value is rebuilt. The seams are globals shared by every test here, so
 * each test first puts TEXT into a known state.
 */
#include "common/seam.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orlune::common {
namespace {

int PRODUCTIONS_MADE = 0;

std::string production_text() {
  ++PRODUCTIONS_MADE;
  return "production";
}

Seam<std::string> TEXT(production_text);
Seam<int> NUMBER([] { return 7; });

TEST(Seam, TheProductionValueIsMadeOnFirstUseAndAgainAfterAReset) {
  TEXT.reset();
  PRODUCTIONS_MADE = 0;
  EXPECT_EQ(TEXT.get(), "production");
  EXPECT_EQ(TEXT.get(), "production");
  // The value made by the first get is kept, so production ran only once.
  EXPECT_EQ(PRODUCTIONS_MADE, 1);
  TEXT.replace("stand-in");
  TEXT.reset();
  EXPECT_EQ(TEXT.get(), "production");
  EXPECT_EQ(PRODUCTIONS_MADE, 2);
}

TEST(Seam, AGuardPutsBackWhatWasInForceBeforeIt) {
  TEXT.replace("outer");
  {
    auto inner = TEXT.set("inner");
    EXPECT_EQ(TEXT.get(), "inner");
    {
      auto innermost = TEXT.set("innermost");
      EXPECT_EQ(TEXT.get(), "innermost");
    }
    EXPECT_EQ(TEXT.get(), "inner");
    auto moved = std::move(inner);  // a moved guard restores once, when the last holder goes
    EXPECT_EQ(TEXT.get(), "inner");
  }
  EXPECT_EQ(TEXT.get(), "outer");
  TEXT.reset();
  { auto guard = TEXT.set("stand-in"); }
  // A guard set after a reset puts back the reset state, so get builds the production value again.
  EXPECT_EQ(TEXT.get(), "production");
}

TEST(Seam, ResetAllPutsEverySeamBack) {
  TEXT.replace("left over");
  NUMBER.change([](int& value) { value += 1; });
  EXPECT_EQ(NUMBER.get(), 8);
  SeamBase::reset_all();
  EXPECT_EQ(TEXT.get(), "production");
  EXPECT_EQ(NUMBER.get(), 7);
}

TEST(TakeHeldMembers, OnlyTheMembersThatHoldSomethingMoveOver) {
  struct Table {
    std::function<int()> first;
    std::function<int()> second;
  };
  Table in_force{[] { return 1; }, [] { return 2; }};
  // The empty member in the second table leaves the function already in force; only the held one
  // replaces it.
  take_held_members(in_force, Table{{}, [] { return 20; }}, &Table::first, &Table::second);
  EXPECT_EQ(in_force.first(), 1);
  EXPECT_EQ(in_force.second(), 20);
}

}  // namespace
}  // namespace orlune::common
