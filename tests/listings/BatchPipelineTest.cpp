#include "listings/common/BatchPipeline.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace zd {
namespace {

struct Loaded {
    int value;
};

std::vector<Loaded> batchOf(std::size_t batch, std::size_t size)
{
    std::vector<Loaded> items(size);
    for (std::size_t i = 0; i < size; ++i)
        items[i].value = int(batch * size + i);
    return items;
}

// With one worker or several, every item is built once and delivered in order on the caller's
// thread, which also does the loading; the other threads only build.
TEST(BatchPipelineTest, DeliversEveryItemInOrderOnTheCallingThread)
{
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        BatchPipeline pipeline(threads);
        QThread *const caller = QThread::currentThread();
        std::atomic<int> builtElsewhere{0};
        std::vector<int> delivered;
        std::vector<std::size_t> loaded;
        pipeline.run(
            5,
            [&](std::size_t batch) {
                EXPECT_EQ(QThread::currentThread(), caller);
                loaded.push_back(batch);
                return batchOf(batch, 37);
            },
            [&](const Loaded &item) {
                if (QThread::currentThread() != caller)
                    ++builtElsewhere;
                return std::to_string(item.value * 2);
            },
            [&](const Loaded &item, const std::string &built) {
                EXPECT_EQ(QThread::currentThread(), caller);
                EXPECT_EQ(built, std::to_string(item.value * 2));
                delivered.push_back(item.value);
            });
        std::vector<int> expected(5 * 37);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(delivered, expected);
        EXPECT_EQ(loaded, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(builtElsewhere.load(), 5 * 37);
    }
}

TEST(BatchPipelineTest, NoBatchesMeansNoCalls)
{
    BatchPipeline pipeline(2);
    bool called = false;
    pipeline.run(
        0,
        [&](std::size_t) {
            called = true;
            return std::vector<Loaded>{};
        },
        [&](const Loaded &) { return 0; }, [&](const Loaded &, int) { called = true; });
    EXPECT_FALSE(called);
}

// A failure while building surfaces at the failing item's turn: everything before it has been
// delivered, nothing after it.
TEST(BatchPipelineTest, ABuildFailureIsThrownAtItsTurn)
{
    BatchPipeline pipeline(3);
    std::vector<int> delivered;
    EXPECT_THROW(pipeline.run(
                     4, [](std::size_t batch) { return batchOf(batch, 10); },
                     [](const Loaded &item) {
                         if (item.value == 23)
                             throw std::runtime_error("bad item");
                         return item.value;
                     },
                     [&](const Loaded &, int built) { delivered.push_back(built); }),
                 std::runtime_error);
    std::vector<int> expected(23);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(delivered, expected);
}

// A stop from emit or a failing load ends the run; the batches' memory is only released once
// no worker uses it (ASan would report a worker reading a freed batch).
TEST(BatchPipelineTest, AFailureOfEmitOrLoadEndsTheRunAfterTheWorkersFinish)
{
    struct Stop {};
    for (const bool failInLoad : {false, true}) {
        SCOPED_TRACE(failInLoad);
        BatchPipeline pipeline(4);
        std::atomic<int> builds{0};
        int delivered = 0;
        EXPECT_THROW(pipeline.run(
                         10,
                         [&](std::size_t batch) {
                             if (failInLoad && batch == 3)
                                 throw Stop{};
                             return batchOf(batch, 200);
                         },
                         [&](const Loaded &item) {
                             ++builds;
                             return std::vector<int>(64, item.value);
                         },
                         [&](const Loaded &, const std::vector<int> &) {
                             if (!failInLoad && ++delivered == 250)
                                 throw Stop{};
                         }),
                     Stop);
        EXPECT_LE(builds.load(), 4 * 200);
    }
}

} // namespace
} // namespace zd
