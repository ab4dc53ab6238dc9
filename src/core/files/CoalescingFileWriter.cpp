/*
 * Runs one background thread that turns the newest handed-over snapshot into a file through
 * writeFileAtomically. save() and loop() share pending_, requested_ and done_ under mutex_. save()
 * replaces the pending function and counts the request. loop() takes the function, serialises and
 * writes it without the lock, then records how many requests that write covered and wakes flush().
 */
#include "core/files/CoalescingFileWriter.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/files/AtomicFile.h"

namespace zd {

CoalescingFileWriter::CoalescingFileWriter(QString path, unsigned mode, QString label, TemporarySweep sweep)
    : path_(std::move(path)), mode_(mode), label_(std::move(label)), sweep_(sweep),
      thread_([this](std::stop_token stop) { loop(std::move(stop)); })
{
}

CoalescingFileWriter::~CoalescingFileWriter()
{
    // The loop writes what is pending before it looks at the stop request.
    thread_.request_stop();
    wake_.notify_all();
    thread_.join();
}

void CoalescingFileWriter::save(Snapshot snapshot)
{
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(snapshot);
        ++requested_;
    }
    wake_.notify_all();
}

void CoalescingFileWriter::flush()
{
    std::unique_lock lock(mutex_);
    // Example: if requested_ is 5 here, flush returns only after a write finishes whose snapshot
    // was taken at or after the fifth save. Saves 3 and 4 may have been replaced and never written
    // on their own.
    const quint64 target = requested_;
    written_.wait(lock, [&] { return done_ >= target; });
}

void CoalescingFileWriter::loop(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [&] { return static_cast<bool>(pending_); });
        if (!pending_)
            return; // stopped with nothing left to write
        Snapshot snapshot = std::move(pending_);
        pending_ = nullptr;
        // covers counts every save up to this one, so the saves this snapshot replaced are marked
        // done along with it.
        const quint64 covers = requested_;
        // Serialising and writing happen unlocked so save() never waits on the disk.
        lock.unlock();
        try {
            writeFileAtomically(path_, snapshot(), mode_, sweep_);
        } catch (const std::exception &e) {
            // A failure is only logged. done_ still advances below, so flush() does not wait
            // forever on a write that failed.
            consoleLine(QStringLiteral("[Zadodeduv] could not save ") + label_ + QStringLiteral(": ") +
                        describeError(e));
        }
        snapshot = nullptr; // the captured state goes before the waiters hear of it
        lock.lock();
        done_ = covers;
        written_.notify_all();
    }
}

} // namespace zd
