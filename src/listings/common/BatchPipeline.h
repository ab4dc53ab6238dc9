#pragma once

#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace zd {

// The three steps of a generator run, a batch of products at a time:
// - `load(batch)` on the calling thread: reads the batch's items from the store;
// - `build(item)` on the pipeline's worker threads: the work on one item alone (no store
//   writes, nothing shared that is not thread-safe), returning what the item gives; it may take
//   from its item what it no longer needs (one worker has each item), so freeing that memory
//   is done on the workers too;
// - `deliver(item, built)` on the calling thread, in the items' order: writing the file,
//   progress, skip notes.
// The next batch is loaded (and starts building) while the current one builds and is delivered,
// so the store's reading overlaps the building; at most two batches are held at once, so
// memory stays flat in the number of batches. The output is the same as one loop over the
// items in order.
//
// An exception thrown by `build` is rethrown at that item's turn to be delivered (the items
// before it are delivered, those after are not). An exception from `load` or `deliver` (a stop, a
// store or file failure) ends the run; the workers have finished with the batches before the
// call returns or throws.
class BatchPipeline {
public:
    // One worker per core: the calling thread mostly waits for them.
    static int defaultThreads() { return std::max(1, QThread::idealThreadCount()); }

    explicit BatchPipeline(int threads = defaultThreads()) { pool_.setMaxThreadCount(std::max(1, threads)); }
    ~BatchPipeline() { pool_.waitForDone(); }
    BatchPipeline(const BatchPipeline &) = delete;
    BatchPipeline &operator=(const BatchPipeline &) = delete;

    template <typename Load, typename Build, typename Deliver>
    void run(std::size_t batchCount, Load &&load, Build &&build, Deliver &&deliver)
    {
        using Items = std::invoke_result_t<Load &, std::size_t>;
        using Item = typename Items::value_type;
        using Built = std::invoke_result_t<Build &, Item &>;

        struct Slot {
            std::optional<Built> built;
            std::exception_ptr error;
        };
        struct Batch {
            Items items;
            std::vector<Slot> results;
            QFuture<void> done;
        };
        // The workers read the batch through the pointer; the batch stays put until they are done.
        const auto start = [&](std::size_t index) {
            auto batch = std::make_unique<Batch>();
            batch->items = load(index);
            batch->results.resize(batch->items.size());
            Batch *const b = batch.get();
            batch->done = QtConcurrent::map(&pool_, b->results, [b, &build](Slot &slot) {
                const std::size_t i = std::size_t(&slot - b->results.data());
                try {
                    slot.built.emplace(build(b->items[i]));
                } catch (...) {
                    slot.error = std::current_exception();
                }
            });
            return batch;
        };
        // Whatever ends the run, no worker is left reading a batch this frame owns.
        std::unique_ptr<Batch> current, next;
        struct Settle {
            std::unique_ptr<Batch> &a, &b;
            ~Settle()
            {
                for (auto *batch : {a.get(), b.get()})
                    if (batch) {
                        batch->done.cancel();
                        batch->done.waitForFinished();
                    }
            }
        } settle{current, next};

        if (batchCount == 0)
            return;
        current = start(0);
        for (std::size_t index = 0; index < batchCount; ++index) {
            if (index + 1 < batchCount)
                next = start(index + 1);
            current->done.waitForFinished();
            for (std::size_t i = 0; i < current->items.size(); ++i) {
                Slot &slot = current->results[i];
                if (slot.error)
                    std::rethrow_exception(slot.error);
                deliver(current->items[i], *slot.built);
            }
            current = std::move(next);
        }
    }

private:
    QThreadPool pool_;
};

} // namespace zd
