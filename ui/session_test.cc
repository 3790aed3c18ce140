#include "ui/session.h"

#include <gtest/gtest.h>

namespace kolvex::ui {
namespace {

TEST(ProgressPacer, NothingBeforeTheDelayThenOnceEachInterval) {
  ProgressPacer pacer({500, 50});
  EXPECT_FALSE(pacer.due(0));
  EXPECT_FALSE(pacer.due(499));
  EXPECT_TRUE(pacer.due(500));
  // The interval counts from the end of the last showing, however long it took.
  pacer.shown(530);
  EXPECT_FALSE(pacer.due(579));
  EXPECT_TRUE(pacer.due(580));
  pacer.shown(700);
  EXPECT_FALSE(pacer.due(749));
  EXPECT_TRUE(pacer.due(750));
}

TEST(ProgressPacer, NoDelayShowsEveryTime) {
  ProgressPacer pacer({0, 0});
  for (long long ms : {0, 0, 1}) {
    EXPECT_TRUE(pacer.due(ms));
    pacer.shown(ms);
  }
}

} // namespace
} // namespace kolvex::ui
