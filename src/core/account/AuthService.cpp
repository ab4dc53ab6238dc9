#include "core/account/AuthService.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/WhenReady.h"
#include "core/account/APIClient.h"
#include "core/files/AtomicFile.h"
#include "core/json/DecodingError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <variant>

namespace zd {

namespace {

struct LoadOutcome {
    std::optional<User> user;
    bool guest = false;
};

} // namespace

AuthService::AuthService(APIClient &client, QObject *parent) : QObject(parent), client_(client) {}

AuthService::AuthService(QObject *parent) : AuthService(APIClient::shared(), parent) {}

User AuthService::guestUser()
{
    User guest;
    guest.id = 0;
    guest.email = QStringLiteral("guest@localhost");
    guest.name = QStringLiteral("Guest");
    guest.role = QStringLiteral("guest");
    guest.llm_provider = QStringLiteral("zadodeduv-cloud");
    guest.has_llm_key = false;
    return guest;
}

QString AuthService::guestMarkerPath()
{
    return Paths::appDataFile(QStringLiteral("guest_mode"));
}

QString AuthService::pairFilePath()
{
    return Paths::inChromeDir() + QStringLiteral("/user.json");
}

void AuthService::setUser(std::optional<User> user)
{
    user_ = std::move(user);
    syncPairFile();
    emit userChanged();
}

QFuture<void> AuthService::signIn(const AuthResponse &response)
{
    APIClient *client = &client_;
    auto stored = QtConcurrent::run([client, token = response.access_token] { client->setToken(token); });
    return whenReadyThen(stored, this, [this, user = response.user] { setUser(user); });
}

void AuthService::setLoading(bool loading)
{
    if (isLoading_ == loading)
        return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

QFuture<void> AuthService::loadUser()
{
    APIClient *client = &client_;
    auto loaded = QtConcurrent::run([client] {
        client->loadToken();
        if (!client->hasToken())
            return LoadOutcome{std::nullopt, QFileInfo::exists(guestMarkerPath())};
        try {
            return LoadOutcome{client->get<User>(QStringLiteral("/auth/me")), false};
        } catch (const DecodingError &) {
            // The cloud accepted the token but its answer is unusable: start over (a token
            // that cannot be deleted now is asked about again at the next start).
            try {
                client->setToken(std::nullopt);
            } catch (const Error &) {
            }
        } catch (const std::exception &) {
            // 401: the client has already dropped the token. Offline, time-outs and other
            // statuses keep it for the next start.
        }
        return LoadOutcome{};
    });
    // Published on this service's thread; nothing when the service is gone by then.
    return whenReadyThen(loaded, this, [this](const LoadOutcome &outcome) {
        if (outcome.user)
            setUser(outcome.user);
        else if (outcome.guest)
            setUser(guestUser());
        setLoading(false);
    });
}

std::optional<QString> AuthService::logout()
{
    try {
        client_.setToken(std::nullopt);
    } catch (const Error &e) {
        // The token is still on disk: saying "signed out" would be a lie, and the next start
        // would sign the user in again.
        return userText(e);
    }
    setUser(std::nullopt);
    return std::nullopt;
}

QFuture<std::optional<QString>> AuthService::updateSettings(const std::optional<QString> &name,
                                                            const std::optional<QString> &provider,
                                                            const std::optional<QString> &apiKey)
{
    QJsonObject body;
    if (name)
        body.insert(QStringLiteral("name"), *name);
    if (provider)
        body.insert(QStringLiteral("llm_provider"), *provider);
    if (apiKey)
        body.insert(QStringLiteral("llm_api_key"), *apiKey);

    APIClient *client = &client_;
    using Outcome = std::variant<User, QString>;
    auto sent = QtConcurrent::run([client, body]() -> Outcome {
        try {
            return client->put<User>(QStringLiteral("/auth/settings"), QJsonValue(body));
        } catch (const std::exception &e) {
            return userText(e);
        }
    });
    return whenReadyThen(sent, this, [this](const Outcome &outcome) -> std::optional<QString> {
        if (const User *user = std::get_if<User>(&outcome)) {
            setUser(*user);
            return std::nullopt;
        }
        error_ = std::get<QString>(outcome);
        emit errorChanged();
        return error_;
    });
}

void AuthService::syncPairFile()
{
    const QString path = pairFilePath();
    if (!user_) {
        QFile::remove(path);
        return;
    }
    try {
        Paths::requireDir(Paths::inChromeDir(), 0700);
        // Exactly id, email, name and role: the record without its optional members.
        const User pair{user_->id, user_->email, user_->name, user_->role};
        writeFileAtomically(path, QJsonDocument(pair.toJson()).toJson(QJsonDocument::Indented), 0600,
                            TemporarySweep::OwnFolder);
    } catch (const Error &e) {
        consoleLine(QStringLiteral("[AuthService] failed to write pair file: ") + e.description());
    }
}

} // namespace zd
