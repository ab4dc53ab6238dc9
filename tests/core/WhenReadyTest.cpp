/*
 * Tests zd::whenReadyThen, which runs a hand-over on a receiver's thread once a future finishes
 * and returns a future of its result. It also tests zd::blockingCallOn, which runs a callable on a
 * target's thread and waits for its result. Gate holds a worker until the test has destroyed the
 * receiver, which fixes the order of events. Exceptions from the worker or from the hand-over must
 * reach the caller.
 */
#include "core/WhenReady.h"
#include "support/Wait.h"

#include <QException>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A worker that waits until the test lets it go, so the test decides what happens first.
struct Gate {
    std::atomic<bool> open{false};
    // Blocks while the flag is still false and returns once release() has set it.
    void wait() const { open.wait(false); }
    void release()
    {
        // The store must come before notify_all; a waiter woken earlier would find false and block
        // again.
        open = true;
        open.notify_all();
    }
};

} // namespace

TEST(WhenReadyThen, RunsOnTheReceiversThreadAndHoldsWhatItReturned)
{
    QObject receiver;
    QThread *ranOn = nullptr;
    // 20 from the worker becomes "21" in the hand-over.
    QFuture<QString> result = zd::whenReadyThen(QtConcurrent::run([] { return 20; }), &receiver, [&](int value) {
        ranOn = QThread::currentThread();
        return QString::number(value + 1);
    });
    ASSERT_TRUE(zd::test::await(result));
    EXPECT_EQ(ranOn, receiver.thread());
    EXPECT_FALSE(result.isCanceled());
    EXPECT_EQ(result.result(), QStringLiteral("21"));
}

TEST(WhenReadyThen, AReceiverDestroyedFirstRunsNothingAndTheFutureEndsCancelled)
{
    Gate gate;
    auto receiver = std::make_unique<QObject>();
    bool ran = false;
    QFuture<void> worker = QtConcurrent::run([&gate] { gate.wait(); });
    QFuture<void> result = zd::whenReadyThen(worker, receiver.get(), [&ran] { ran = true; });

    // The receiver dies while the worker is still held, before any hand-over can be queued.
    receiver.reset();
    gate.release();
    worker.waitForFinished();
    ASSERT_TRUE(zd::test::await(result));
    // Delivers any call that might still be queued, so a late run would set ran.
    QCoreApplication::processEvents(); // anything still queued for the receiver
    EXPECT_FALSE(ran);
    EXPECT_TRUE(result.isCanceled());
}

TEST(WhenReadyThen, TheWorkersExceptionReachesTheCallerWithoutRunningTheHandOver)
{
    QObject receiver;
    bool ran = false;
    // The worker throws, so the hand-over is skipped and waitForFinished on the result rethrows.
    QFuture<int> worker = QtConcurrent::run([]() -> int { throw QException(); });
    QFuture<int> result = zd::whenReadyThen(worker, &receiver, [&ran](int value) {
        ran = true;
        return value;
    });
    ASSERT_TRUE(zd::test::await(result));
    EXPECT_FALSE(ran);
    EXPECT_THROW(result.waitForFinished(), QException);
}

TEST(WhenReadyThen, AnExceptionOfTheHandOverReachesTheCaller)
{
    QObject receiver;
    QFuture<void> result = zd::whenReadyThen(QtConcurrent::run([] { return 1; }), &receiver,
                                             [](int) { throw std::runtime_error("hand-over failed"); });
    ASSERT_TRUE(zd::test::await(result));
    EXPECT_THROW(result.waitForFinished(), std::runtime_error);
}

TEST(BlockingCallOn, RunsOnTheTargetsThreadInOrderAndReturnsItsResult)
{
    QObject target; // on this (the test's GUI) thread
    std::vector<int> seen;
    QThread *ranOn = nullptr;
    std::atomic<bool> done{false};
    int result = 0;
    std::thread worker([&] {
        // Three calls in order, then the last returns 3 times 10, so 30.
        for (int i = 0; i < 3; ++i)
            zd::blockingCallOn(&target, [&, i] { seen.push_back(i); });
        result = zd::blockingCallOn(&target, [&] {
            ranOn = QThread::currentThread();
            return int(seen.size()) * 10;
        });
        done = true;
    });
    // qWaitFor keeps this thread's event loop running, which the worker's blocking calls onto this
    // thread need in order to run at all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(result, 30);
    EXPECT_EQ(ranOn, QThread::currentThread());
    // On the target's own thread it runs at once.
    EXPECT_EQ(zd::blockingCallOn(&target, [] { return 7; }), 7);
}

TEST(BlockingCallOn, TheTargetsExceptionReachesTheCaller)
{
    QObject target;
    std::atomic<bool> done{false};
    bool threw = false;
    std::thread worker([&] {
        try {
            // The exception thrown on the target's thread is rethrown in the worker thread that
            // made the call.
            zd::blockingCallOn(&target, []() -> int { throw std::runtime_error("no"); });
        } catch (const std::runtime_error &) {
            threw = true;
        }
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_TRUE(threw);
}
