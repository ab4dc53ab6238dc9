/*
 * Runs the WebSocket side of the bridge. A connection passed to upgradeWS is read by that calling
 * thread until it ends; it must first send a "hello" carrying the bridge token, which moves it
 * from the ungreeted list into the roster. Other threads send requests through call(), which picks
 * a roster peer, registers a pending entry under a random id and waits on that call's CallSlot
 * until handleAnswer, endConnection, shutdown or the timeout settles it. The token, the accepting
 * flag, the roster, the ungreeted list and the pending calls are all guarded by lock_, while each
 * outcome passes through its own slot. open() must run before greetings can succeed; shutdown()
 * closes every peer and fails every waiting call.
 */
#include "bridge/ExtensionHub.h"

#include "bridge/BridgeToken.h"
#include "bridge/ByteSource.h"
#include "bridge/InChromeEventLog.h"
#include "bridge/PeriodicTask.h"
#include "bridge/Reader.h"
#include "bridge/Socket.h"
#include "bridge/WSPeer.h"
#include "bridge/WebSocket.h"
#include "core/Log.h"
#include "core/json/Json.h"
#include "core/text/Text.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <condition_variable>
#include <utility>

namespace zd {

namespace {

const QByteArray kPingMessage = QByteArrayLiteral("{\"type\":\"ping\"}");
const QByteArray kPongMessage = QByteArrayLiteral("{\"type\":\"pong\"}");

} // namespace

// Hands one call's outcome from the answering thread to the waiting one.
struct ExtensionHub::CallSlot {
    std::mutex mutex;
    std::condition_variable ready;
    // Set once by put(); both waits test it as their predicate, so a put that comes before the
    // wait is not missed.
    std::optional<CallOutcome> outcome;

    void put(CallOutcome value)
    {
        {
            const std::lock_guard lock(mutex);
            outcome = std::move(value);
        }
        ready.notify_one(); // only the caller waits here
    }
    std::optional<CallOutcome> waitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        ready.wait_for(lock, timeout, [this] { return outcome.has_value(); });
        // Whatever is stored when the wait ends, empty when the timeout passed first.
        return outcome;
    }
    CallOutcome wait()
    {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return outcome.has_value(); });
        // Used only after the pending entry is already gone, when a put is certain to follow.
        return *outcome;
    }
};

namespace {

// A message's JSON object and its string "type"; nothing for anything else.
std::optional<std::pair<QJsonObject, QString>> typedMessage(const QByteArray &payload)
{
    const std::optional<QJsonDocument> doc = json::tryParse(payload);
    if (!doc || !doc->isObject())
        return std::nullopt;
    const QJsonObject object = doc->object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString())
        return std::nullopt;
    return std::make_pair(object, type.toString());
}

} // namespace

ExtensionHub::ExtensionHub(const InChromeServerConfig &config, QString daemonVersion)
    : config_(config), daemonVersion_(std::move(daemonVersion))
{
}

ExtensionHub::~ExtensionHub() = default;

void ExtensionHub::open(const QString &token)
{
    const std::lock_guard lock(lock_);
    // Greetings read the token under the same lock, so each one compares against the value set
    // here.
    token_ = token;
    accepting_ = true;
}

void ExtensionHub::shutdown()
{
    const std::lock_guard lock(lock_);
    accepting_ = false;
    for (const std::shared_ptr<PeerState> &state : peers_)
        state->peer->close();
    peers_.clear();
    for (const std::shared_ptr<WSPeer> &peer : ungreeted_)
        peer->close();
    ungreeted_.clear();
    // Storing an outcome only wakes its caller: safe under the lock.
    std::map<QString, Pending> failing;
    // Swapping empties pending_ at once, so an answer arriving afterwards finds no entry and is
    // dropped.
    failing.swap(pending_);
    for (auto &[id, entry] : failing)
        entry.slot->put(CallOutcome::failure(kShuttingDown));
}

void ExtensionHub::upgradeWS(const std::shared_ptr<Socket> &socket, Reader &reader, TimedSocketSource &source,
                             const QString &key)
{
    // When even the handshake reply cannot be sent, the connection ends before any peer is made.
    if (!socket->sendAll(ws::handshakeReply(key)))
        return;

    // A send that fails may have cut a frame short, after which the stream means nothing to the
    // extension: end the connection, which fails its calls at once.
    const std::weak_ptr<const Socket> weakSocket = socket;
    auto peer = std::make_shared<WSPeer>(socket, [weakSocket](const QString &line) {
        InChromeEventLog::append(line);
        if (const std::shared_ptr<const Socket> s = weakSocket.lock())
            s->shutdown();
    });

    {
        const std::lock_guard lock(lock_);
        if (!accepting_) {
            peer->close();
            return;
        }
        // Ungreeted connections are capped: with a cap of 4, a fifth one closes the oldest, so
        // connections that never greet cannot accumulate.
        ungreeted_.push_back(peer);
        while (static_cast<int>(ungreeted_.size()) > config_.maxUngreeted) {
            ungreeted_.front()->close();
            ungreeted_.pop_front();
        }
    }
    // Until the greeting, messages are limited to the smaller size and the whole connection must
    // greet within ungreetedLifetime; clearLimits first drops the limits left from reading the
    // request.
    reader.setMaxMessageBytes(config_.ungreetedMessageBytes);
    source.clearLimits();
    source.setDeadline(Clock::now() + config_.ungreetedLifetime);

    std::shared_ptr<PeerState> state;
    std::unique_ptr<PeriodicTask> heartbeat;
    for (;;) {
        std::optional<ws::Message> message = reader.readFrame();
        if (!message)
            break;
        // Counting starts only after the greeting; these counts and times steer which peer calls
        // go to and which peer is evicted.
        if (state) {
            const std::lock_guard lock(lock_);
            ++state->framesAfterHello;
            state->lastFrameAt = Clock::now();
        }
        if (message->opcode == ws::kPing) {
            // Control frames are handled before the text check: a ping is echoed as a pong with
            // the same payload, and a close ends the loop.
            peer->sendFrame(ws::kPong, message->payload);
            continue;
        }
        if (message->opcode == ws::kClose) {
            reader.setEof();
            break;
        }
        if (message->opcode != ws::kText)
            continue;
        // Once the reader has reached the end of the stream, the loop stops instead of acting on
        // this message.
        if (reader.eof())
            break;

        const auto typed = typedMessage(message->payload);
        // Non-JSON text, or an object without a string "type", is skipped, before the greeting as
        // well.
        if (!typed)
            continue;
        const auto &[object, type] = *typed;

        if (!state) {
            auto candidate = std::make_shared<PeerState>(PeerState{peer, 0, Clock::now()});
            if (type != QLatin1StringView("hello") || !acceptGreeting(candidate, object)) {
                // A wrong or missing token, or any other first message: closed without a word.
                {
                    const std::lock_guard lock(lock_);
                    ungreeted_.remove(peer);
                }
                peer->close();
                return;
            }
            state = std::move(candidate);
            // After the greeting the full message size applies and the lifetime limit is lifted;
            // from now on a JSON ping goes out every heartbeatInterval.
            reader.setMaxMessageBytes(config_.messageBytes);
            source.clearLimits();
            heartbeat = std::make_unique<PeriodicTask>(config_.heartbeatInterval,
                                                       [peer] { peer->sendFrame(ws::kText, kPingMessage); });
            continue;
        }

        // Application-level pings get an application-level pong; only rpc-response messages settle
        // calls.
        if (type == QLatin1StringView("ping"))
            peer->sendFrame(ws::kText, kPongMessage);
        else if (type == QLatin1StringView("rpc-response")) {
            // With more messages already read and waiting here, the callers' own threads write
            // their replies, in parallel, instead of this one in turn.
            handleAnswer(state, object, reader.buffered() == 0);
        }
        // Anything else, a second greeting included, is read and ignored.
    }

    // The roster and the waiting calls learn of the end before the extension does, so whoever
    // sees the connection closed also sees it gone from the status. Closing before stopping the
    // heartbeat makes a heartbeat blocked in a send give up at once.
    endConnection(peer, state);
    peer->close();
    heartbeat.reset();
}

bool ExtensionHub::acceptGreeting(const std::shared_ptr<PeerState> &state, const QJsonObject &hello)
{
    const QJsonValue presented = hello.value(QStringLiteral("token"));
    qsizetype rosterSize = 0;
    {
        const std::lock_guard lock(lock_);
        // The token is compared in constant time, and a hub that is not accepting rejects every
        // greeting.
        if (!accepting_ || !presented.isString() || !BridgeToken::equal(presented.toString(), token_))
            return false;
        ungreeted_.remove(state->peer);
        // When the roster is full, only peers that have sent no frame since their greeting are
        // candidates for eviction.
        if (static_cast<int>(peers_.size()) >= config_.rosterLimit) {
            // The mute peer heard from longest ago; on equal times the earlier in the roster.
            auto stalest = peers_.end();
            for (auto it = peers_.begin(); it != peers_.end(); ++it) {
                if ((*it)->framesAfterHello == 0 &&
                    (stalest == peers_.end() || (*it)->lastFrameAt < (*stalest)->lastFrameAt))
                    stalest = it;
            }
            if (stalest != peers_.end()) {
                (*stalest)->peer->close();
                peers_.erase(stalest);
                InChromeEventLog::append(QStringLiteral("evicted stalest mute peer (roster full)"));
            }
        }
        // lastConnectedAt_ moves with every accepted greeting, so connectedSinceMs counts from the
        // newest peer.
        peers_.push_back(state);
        lastConnectedAt_ = Clock::now();
        rosterSize = static_cast<qsizetype>(peers_.size());
    }

    const QJsonValue chrome = hello.value(QStringLiteral("chromeVersion"));
    const QString version = chrome.isString() ? chrome.toString() : QStringLiteral("?");
    // The acknowledgement is sent outside the lock, so a slow send does not hold up other
    // connections or callers.
    state->peer->sendFrame(ws::kText, QByteArrayLiteral("{\"type\":\"hello-ack\",\"daemonVersion\":\"") +
                                          daemonVersion_.toUtf8() + QByteArrayLiteral("\"}"));
    consoleLine(QStringLiteral("[in-chrome] extension peer joined (chrome=") + version + QStringLiteral(", peers=") +
                QString::number(rosterSize) + QLatin1Char(')'));
    InChromeEventLog::append(QStringLiteral("HELLO accepted chrome=") + version + QStringLiteral(" peers=") +
                             QString::number(rosterSize));
    return true;
}

void ExtensionHub::handleAnswer(const std::shared_ptr<PeerState> &state, const QJsonObject &answer, bool replyNow)
{
    const QJsonValue id = answer.value(QStringLiteral("id"));
    if (!id.isString())
        return;
    Pending entry;
    {
        const std::lock_guard lock(lock_);
        const auto it = pending_.find(id.toString());
        // An answer nobody waits for (late, never asked, or meant for another connection's call)
        // is dropped.
        if (it == pending_.end() || it->second.target != state)
            return;
        entry = std::move(it->second);
        pending_.erase(it);
    }
    const QJsonValue ok = answer.value(QStringLiteral("ok"));
    const QJsonValue error = answer.value(QStringLiteral("error"));
    const QString errorText = error.isString() ? error.toString() : QString();
    CallOutcome outcome;
    // Only a literal true "ok" counts as success, and a missing result becomes JSON null;
    // otherwise the error text is used, or for method "fetch" without one, "fetch failed".
    if (ok.isBool() && ok.toBool())
        outcome = CallOutcome::success(answer.contains(QStringLiteral("result"))
                                           ? json::compact(answer.value(QStringLiteral("result")))
                                           : QByteArrayLiteral("null"));
    else
        outcome = CallOutcome::failure(errorText.isEmpty() ? entry.method + QStringLiteral(" failed") : errorText);
    // The early callback runs on this reading thread only when nothing else is buffered; otherwise
    // it is skipped and the woken caller's thread replies.
    if (entry.early && replyNow)
        entry.early(outcome);
    entry.slot->put(std::move(outcome));
}

void ExtensionHub::endConnection(const std::shared_ptr<WSPeer> &peer, const std::shared_ptr<PeerState> &state)
{
    std::vector<std::shared_ptr<CallSlot>> failing;
    qsizetype remaining = 0;
    {
        const std::lock_guard lock(lock_);
        ungreeted_.remove(peer);
        if (state) {
            // The connection leaves the roster under the lock, and calls aimed at it are collected
            // for failure.
            std::erase(peers_, state);
            // Calls sent to this connection can no longer be answered; with nobody left, none can.
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->second.target == state || peers_.empty()) {
                    failing.push_back(std::move(it->second.slot));
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        remaining = static_cast<qsizetype>(peers_.size());
    }
    if (state) {
        consoleLine(QStringLiteral("[in-chrome] extension peer left (remaining=") + QString::number(remaining) +
                    QLatin1Char(')'));
        InChromeEventLog::append(QStringLiteral("peer left"));
    }
    // Slots are failed after the lock is released.
    for (const std::shared_ptr<CallSlot> &slot : failing)
        slot->put(CallOutcome::failure(kDisconnected));
}

std::shared_ptr<ExtensionHub::PeerState> ExtensionHub::choosePeerLocked() const
{
    // Live before mute; among equals the one heard from last; ties to the earlier in the roster.
    std::shared_ptr<PeerState> choice = peers_.front();
    for (std::size_t i = 1; i < peers_.size(); ++i) {
        const std::shared_ptr<PeerState> &candidate = peers_[i];
        const bool candidateLive = candidate->framesAfterHello > 0;
        const bool choiceLive = choice->framesAfterHello > 0;
        // A live peer heard from 10 s ago beats a mute one that greeted 1 s ago; between two live
        // peers the more recent frame wins.
        if ((candidateLive && !choiceLive) ||
            (candidateLive == choiceLive && candidate->lastFrameAt > choice->lastFrameAt))
            choice = candidate;
    }
    return choice;
}

CallOutcome ExtensionHub::call(const QString &method, const QByteArray &params, std::chrono::milliseconds timeout,
                               EarlyOutcome early, const std::function<void()> &sent)
{
    // The random id ties the extension's answer back to this call's pending entry.
    const QString id = BridgeToken::randomHex(16);
    auto slot = std::make_shared<CallSlot>();
    std::shared_ptr<WSPeer> target;
    {
        std::unique_lock lock(lock_);
        if (peers_.empty()) {
            // The lock is released first, so `sent` runs without holding lock_.
            lock.unlock();
            if (sent)
                sent();
            return CallOutcome::failure(kNotConnected);
        }
        const std::shared_ptr<PeerState> chosen = choosePeerLocked();
        target = chosen->peer;
        pending_[id] = Pending{chosen, method, slot, std::move(early)};
    }

    // Params that are not valid UTF-8 are replaced by an empty object; otherwise they are pasted
    // into the request as they are.
    const QByteArray paramsText = text::decodeUtf8(params).has_value() ? params : QByteArrayLiteral("{}");
    // `sent` runs once: when the frame is out, or before the send would have to wait.
    bool announced = false;
    const std::function<void()> sentOnce = [&] {
        if (sent && !std::exchange(announced, true))
            sent();
    };
    target->sendFrame(ws::kText,
                      QByteArrayLiteral("{\"type\":\"rpc-request\",\"id\":\"") + id.toLatin1() +
                          QByteArrayLiteral("\",\"method\":\"") + method.toUtf8() +
                          QByteArrayLiteral("\",\"params\":") + paramsText + '}',
                      sentOnce);
    // If sendFrame never invoked the callback, this makes sure `sent` still runs, once, after the
    // send returns.
    sentOnce();

    // An answer, a disconnect or a shutdown settles the slot; on a timeout the entry is removed
    // below.
    if (std::optional<CallOutcome> outcome = slot->waitFor(timeout))
        return *outcome;
    bool removed = false;
    {
        const std::lock_guard lock(lock_);
        removed = pending_.erase(id) > 0;
    }
    if (removed)
        return CallOutcome::failure(method + QStringLiteral(" timed out after ") + QString::number(timeout.count()) +
                                    QStringLiteral("ms"));
    // The answer was taken at the same moment: its outcome is being stored right now.
    return slot->wait();
}

QJsonObject ExtensionHub::statusDict() const
{
    const std::lock_guard lock(lock_);
    int live = 0;
    // A live peer is one that has sent at least one frame after its greeting.
    for (const std::shared_ptr<PeerState> &state : peers_)
        live += state->framesAfterHello > 0 ? 1 : 0;
    QJsonValue since = QJsonValue::Null;
    // connectedSinceMs stays null while no peer is connected.
    if (!peers_.empty() && lastConnectedAt_)
        since = static_cast<qint64>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *lastConnectedAt_).count());
    return QJsonObject{
        {QStringLiteral("connected"), !peers_.empty()},
        {QStringLiteral("connectedSinceMs"), since},
        {QStringLiteral("pendingCalls"), static_cast<qint64>(pending_.size())},
        {QStringLiteral("peers"), static_cast<qint64>(peers_.size())},
        {QStringLiteral("livePeers"), live},
    };
}

} // namespace zd
