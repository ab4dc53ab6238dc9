#pragma once

#include <QObject>

#include <csignal>
#include <iterator>

class QSocketNotifier;

namespace zd {

// SIGTERM (what the desktop session sends at logout and shutdown, and what kill sends), SIGINT
// (Ctrl-C in a terminal) and SIGHUP (the terminal went away) turned into an event of the event
// loop, so the program quits the normal way instead of vanishing on the spot. The handler only
// writes the signal's number into a pipe; a notifier reads it on the thread that made the
// object and emits received(). A signal the program was started with ignored (nohup, a
// background job) stays ignored. One object at a time; its end puts the earlier handlers back.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // The signals handled, in this order.
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

signals:
    // Once for every signal that arrived (several of one kind close together may come as one).
    void received(int signal);

private:
    void drain();

    int pipe_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
    struct sigaction previous_[std::size(kSignals)] = {};
    bool installed_[std::size(kSignals)] = {};
};

} // namespace zd
