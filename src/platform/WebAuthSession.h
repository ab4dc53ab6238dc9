#pragma once

#include "platform/WebAuthSessionError.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace zd {

// A web sign-in through the user's own browser: the authorize address is opened in the default
// browser (so the partner's existing cookies are used), and the sign-in ends when the browser
// navigates to an address of the program's URL scheme, which the desktop hands to the program
// (a start of the program with that address, passed on to the running instance, which calls
// deliverCallback()).
//
// Since any local process or web page can open such an address, a session accepts a callback
// only while it is waiting, only once, and only when its callback filter (for OAuth: the state
// value it sent) accepts it; every other callback is ignored and the session keeps waiting.
//
// The completion is called exactly once, on the GUI thread, with one of:
//   - a callback address (error empty);
//   - an error: CanceledLogin after cancel(), PresentationFailed when the browser cannot be
//     opened;
//   - neither, when no accepted callback arrived within the time-out.
//
// GUI thread only.
class WebAuthSession : public QObject {
    Q_OBJECT
public:
    // Opens an address in the user's browser; false when that failed.
    using UrlOpener = std::function<bool(const QUrl &)>;
    using Completion = std::function<void(std::optional<QUrl> callback, std::optional<WebAuthSessionError> error)>;
    using CallbackFilter = std::function<bool(const QUrl &)>;

    // `opener` empty means the desktop's default browser.
    WebAuthSession(QUrl url, QString callbackScheme, Completion completion, UrlOpener opener = {},
                   std::chrono::milliseconds timeout = std::chrono::minutes(5), QObject *parent = nullptr);
    ~WebAuthSession() override;

    void setCallbackFilter(CallbackFilter filter) { filter_ = std::move(filter); }

    // Opens the browser and starts waiting. Does nothing when called again.
    void start();
    // Ends a waiting session with CanceledLogin. Does nothing once the session has ended.
    void cancel();
    bool isWaiting() const { return state_ == State::Waiting; }

    // Hands an address of a URL scheme to the waiting session that accepts it. Returns false,
    // changing nothing, when none does.
    static bool deliverCallback(const QUrl &callback);

    // The desktop's default browser.
    static bool openInDefaultBrowser(const QUrl &url);

private:
    enum class State { Idle, Waiting, Done };
    bool accepts(const QUrl &callback) const;
    void finish(std::optional<QUrl> callback, std::optional<WebAuthSessionError> error);

    QUrl url_;
    QString scheme_;
    Completion completion_;
    UrlOpener opener_;
    CallbackFilter filter_;
    QTimer timeout_;
    State state_ = State::Idle;
};

} // namespace zd
