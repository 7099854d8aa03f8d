/*
 * Checks the Message variant: it pins the index of several alternatives, it checks that
 * message_clone gives copies whose pixel bytes and snapshot are independent of the source, and it
 * checks that a Message held in std::any is copied with its contents, so one stored value can be
 * published many times.
 */
#include "app/message.hpp"

#include <gtest/gtest.h>

#include <any>

namespace orlune::app {
namespace {

TEST(Message, VariantsKeepTheirNumbers) {
  // The indexes are pinned so that reordering or inserting alternatives in the variant fails here
  // rather than silently shifting them.
  EXPECT_EQ(Message(WindowEvent{}).index(), 0u);
  EXPECT_EQ(Message(Event{}).index(), 3u);
  EXPECT_EQ(Message(SignInFinished{Login{}, false}).index(), 11u);
  EXPECT_EQ(Message(Play{}).index(), 24u);
  EXPECT_EQ(Message(QaStep{}).index(), 30u);
  EXPECT_EQ(Message(Nothing{}).index(), 31u);
}

TEST(Message, ACloneOfAScreenshotStepOwnsItsBytes) {
  Message step = QaStep{true, ui::Screenshot{{1, 2, 3, 4}, 1, 1}};
  Message copy = message_clone(step);
  // Writing 9 into the source's first byte must leave the clone's bytes at 1, 2, 3, 4, which shows
  // the pixel vector was copied and not shared.
  std::get<QaStep>(step).shot->rgba[0] = 9;
  const QaStep& cloned = std::get<QaStep>(copy);
  EXPECT_TRUE(cloned.settings);
  EXPECT_EQ(cloned.shot->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  // The empty case: a step with no shot clones to a step with no shot, and the false flag stays
  // false.
  Message bare = message_clone(QaStep{false, std::nullopt});
  EXPECT_FALSE(std::get<QaStep>(bare).settings);
  EXPECT_FALSE(std::get<QaStep>(bare).shot);
}

TEST(Message, AWidgetCanPublishTheSameMessageAgainAndAgain) {
  // The widget layer keeps messages as copyable values and copies them on every publish.
  std::any stored =
      Message(SignInFinished{std::unexpected(auth::SignInFailure{"실패", "원인", "단계"}), false});
  std::any first = stored;
  // Editing the error text in the first copy must not reach the stored value, so the second copy
  // still reads the original text.
  std::get<SignInFinished>(std::any_cast<Message&>(first)).result.error().message = "바뀜";
  std::any second = stored;
  EXPECT_EQ(std::get<SignInFinished>(std::any_cast<Message&>(second)).result.error().message, "실패");
}

TEST(Message, ACloneOfTheSnapshotIsADeepCopy) {
  tasks::LauncherSnapshot snapshot;
  snapshot.install_dir = "/a";
  snapshot.account = auth::Profile{"0123456789abcdef0123456789abcdef", "Steve"};
  Message original = SnapshotLoaded{snapshot};
  Message copy = message_clone(original);
  // Both the nested optional account and the folder are changed through the clone, yet the
  // original must still equal the local snapshot, so the object behind snapshot is not shared.
  std::get<SnapshotLoaded>(copy).snapshot->account->name = "Alex";
  std::get<SnapshotLoaded>(copy).snapshot->install_dir = "/b";
  EXPECT_EQ(*std::get<SnapshotLoaded>(original).snapshot, snapshot);
}

}  // namespace
}  // namespace orlune::app
