#pragma once

#include "core/files/AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zd {

// Writes one whole file again and again from its own thread, for state that changes often on
// the GUI thread and is saved whole: the caller hands over a function that serialises a
// snapshot it captured (cheap to take: Qt's containers share their data until changed), and
// returns at once. The writer runs the function and writes the bytes with
// writeFileAtomically(path, bytes, mode). A snapshot handed over while another waits replaces
// it, so a burst of saves costs one write of the newest state.
//
// A failed write leaves the earlier file whole; it is told on the console once per failure,
// and the next save tries again. flush() and the destructor wait until everything handed
// over before them is on disk (or failed).
class CoalescingFileWriter {
public:
    using Snapshot = std::function<QByteArray()>;

    // `label` names the file in console lines ("conversations.json"); `sweep` is passed to
    // each write (OwnFolder only for a folder of the program's own).
    CoalescingFileWriter(QString path, unsigned mode, QString label, TemporarySweep sweep = TemporarySweep::Off);
    ~CoalescingFileWriter();
    CoalescingFileWriter(const CoalescingFileWriter &) = delete;
    CoalescingFileWriter &operator=(const CoalescingFileWriter &) = delete;

    void save(Snapshot snapshot);
    void flush();

    const QString &path() const { return path_; }

private:
    void loop(std::stop_token stop);

    QString path_;
    unsigned mode_;
    QString label_;
    TemporarySweep sweep_;

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable written_;
    Snapshot pending_;
    quint64 requested_ = 0; // saves handed over
    quint64 done_ = 0;      // saves written or dropped in favour of a newer one

    std::jthread thread_;
};

} // namespace zd
