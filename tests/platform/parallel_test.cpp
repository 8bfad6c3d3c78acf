// Work over the worker threads: every index once, whatever the count and part size; a nested
// call and a failure alongside are handled on the calling thread.

#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ParallelFor, RunsEveryIndexExactlyOnce) {
    // The pairs include no work at all, counts below the part size, and uneven splits: 100003 in
    // parts of 64 leaves 35 over.
    for (const size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}, size_t{100003}}) {
        for (const size_t minPart : {size_t{1}, size_t{64}, size_t{5000}}) {
            std::vector<std::atomic<int>> seen(count);
            // The body must never get an empty range, so for a count of 0 it must not be called. A
            // failed ASSERT_LT leaves just this lambda, not the test.
            talvo::ParallelFor(count, minPart, [&](size_t begin, size_t end) {
                ASSERT_LT(begin, end);
                for (size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
            });
            // ASSERT stops at the first wrong index instead of reporting up to 100003 of them.
            for (size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1) << count << " " << minPart << " " << i;
        }
    }
    EXPECT_GE(talvo::ParallelThreads(), 1);
}

TEST(ParallelFor, NestedCallsAndConcurrentCallersFinish) {
    std::atomic<size_t> total{0};
    // Each of the 64 outer indices adds the lengths of its inner ranges, 100 in total however they
    // are split, which gives 6400.
    talvo::ParallelFor(64, 1, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            talvo::ParallelFor(100, 1, [&](size_t b, size_t e) { total += e - b; });
    });
    EXPECT_EQ(total.load(), 6400u);
    // Two threads asking at once: one gets the workers, the other works alone.
    std::atomic<size_t> sum{0};
    std::thread other([&] {
        for (int k = 0; k < 50; ++k) talvo::ParallelFor(1000, 1, [&](size_t b, size_t e) { sum += e - b; });
    });
    for (int k = 0; k < 50; ++k) talvo::ParallelFor(1000, 1, [&](size_t b, size_t e) { sum += e - b; });
    // The join must come before sum is read. Two callers with 50 rounds of 1000 indices each make
    // 100000.
    other.join();
    EXPECT_EQ(sum.load(), 100000u);
}

TEST(ParallelFor, WorkAlongsideRunsOnceAndItsFailureComesAfterTheParts) {
    std::vector<std::atomic<int>> seen(20000);
    int alongside = 0;
    talvo::ParallelFor(
        seen.size(), 100, [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) seen[i].fetch_add(1);
        },
        [&] { ++alongside; });
    EXPECT_EQ(alongside, 1);
    for (auto& s : seen) ASSERT_EQ(s.load(), 1);
    // Back to zero, so that the check after the throwing run again expects exactly 1 and not 2.
    for (auto& s : seen) s = 0;
    EXPECT_THROW(talvo::ParallelFor(
                     seen.size(), 100,
                     [&](size_t b, size_t e) {
                         for (size_t i = b; i < e; ++i) seen[i].fetch_add(1);
                     },
                     [] { throw std::runtime_error("alongside"); }),
                 std::runtime_error);
    // The exception reached the caller, yet every index has run once: the failure alongside
    // neither cancels parts nor overtakes them.
    for (auto& s : seen) ASSERT_EQ(s.load(), 1);
    // The workers are free again.
    std::atomic<size_t> after{0};
    talvo::ParallelFor(5000, 10, [&](size_t b, size_t e) { after += e - b; });
    EXPECT_EQ(after.load(), 5000u);
}

}  // namespace
