/*
 * Keeps one process-wide list of waiting sessions, which deliverCallback() searches. start() adds
 * a session to it, and finish() and the destructor take it out. Every way a session ends (accepted
 * callback, time-out, cancel, failed opening) goes through finish(), which acts only while
 * Waiting, so the completion runs at most once.
 */
#include "platform/WebAuthSession.h"

#include <QDesktopServices>

#include <algorithm>
#include <vector>

namespace zd {

namespace {

// The sessions waiting for their callback (GUI thread only).
std::vector<WebAuthSession *> &waitingSessions()
{
    // Holds raw pointers, so a session must leave the list before it is destroyed; the destructor
    // sees to that.
    static std::vector<WebAuthSession *> sessions;
    return sessions;
}

void forget(WebAuthSession *session)
{
    auto &sessions = waitingSessions();
    sessions.erase(std::remove(sessions.begin(), sessions.end(), session), sessions.end());
}

} // namespace

// An empty opener falls back to the default browser; the timer is only prepared here and is
// started by start().
WebAuthSession::WebAuthSession(QUrl url, QString callbackScheme, Completion completion, UrlOpener opener,
                               std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), url_(std::move(url)), scheme_(std::move(callbackScheme)), completion_(std::move(completion)),
      opener_(opener ? std::move(opener) : UrlOpener(&WebAuthSession::openInDefaultBrowser))
{
    timeout_.setSingleShot(true);
    timeout_.setInterval(timeout);
    connect(&timeout_, &QTimer::timeout, this, [this] { finish(std::nullopt, std::nullopt); });
}

WebAuthSession::~WebAuthSession()
{
    forget(this);
}

bool WebAuthSession::openInDefaultBrowser(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void WebAuthSession::start()
{
    if (state_ != State::Idle)
        return;
    state_ = State::Waiting;
    waitingSessions().push_back(this);
    timeout_.start();
    if (!opener_(url_)) {
        // Reported from the event loop, so the caller of start() never sees its completion run
        // inside start().
        QMetaObject::invokeMethod(
            this, [this] { finish(std::nullopt, WebAuthSessionError(WebAuthSessionError::PresentationFailed)); },
            Qt::QueuedConnection);
    }
}

void WebAuthSession::cancel()
{
    finish(std::nullopt, WebAuthSessionError(WebAuthSessionError::CanceledLogin));
}

bool WebAuthSession::accepts(const QUrl &callback) const
{
    // The scheme is compared without regard to case; with no filter set, any callback of the
    // scheme is taken.
    if (state_ != State::Waiting || callback.scheme().compare(scheme_, Qt::CaseInsensitive) != 0)
        return false;
    return !filter_ || filter_(callback);
}

bool WebAuthSession::deliverCallback(const QUrl &callback)
{
    // A copy: the completion may start or end other sessions.
    const std::vector<WebAuthSession *> sessions = waitingSessions();
    // The first waiting session that accepts the callback takes it; the others keep waiting.
    for (WebAuthSession *session : sessions) {
        if (session->accepts(callback)) {
            session->finish(callback, std::nullopt);
            return true;
        }
    }
    return false;
}

void WebAuthSession::finish(std::optional<QUrl> callback, std::optional<WebAuthSessionError> error)
{
    // Makes a second ending do nothing, whether it is a late time-out, a cancel after a callback,
    // or a call before start().
    if (state_ != State::Waiting)
        return;
    state_ = State::Done;
    timeout_.stop();
    forget(this);
    // Moved out first: the completion may delete this session.
    Completion completion = std::move(completion_);
    // Emptied explicitly, because a moved-from std::function is left in an unspecified state.
    completion_ = nullptr;
    if (completion)
        completion(std::move(callback), std::move(error));
}

} // namespace zd
