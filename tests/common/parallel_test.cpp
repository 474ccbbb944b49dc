/*
 * Checks by counting calls that the parallel loop runs each index once, has finished when it
 * returns, copes with nested loops and does nothing for a count of zero.
 */
#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(ParallelFor, RunsEveryPieceOnceAndReturnsWhenAllAreDone) {
  for (int32_t count : {1, 2, 7, 64, 1000}) {
    std::vector<std::atomic<int>> hits(count);
    IEParallelFor(count, [&](int32_t i) { hits[i].fetch_add(1); });
    for (int32_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << count << " piece " << i;
  }
}

TEST(ParallelFor, NestedCallsRunOnTheCallingPiece) {
  std::atomic<int> total{0};
  // Eight outer pieces times five inner ones give 40.
  IEParallelFor(8, [&](int32_t) { IEParallelFor(5, [&](int32_t) { total.fetch_add(1); }); });
  EXPECT_EQ(total.load(), 40);
}

TEST(ParallelFor, ZeroPiecesRunNothing) {
  bool ran = false;
  IEParallelFor(0, [&](int32_t) { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_GE(IEParallelThreads(), 1);
}
