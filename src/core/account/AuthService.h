#pragma once

#include "core/account/AuthResponse.h"
#include "core/account/User.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

namespace zd {

class APIClient;

// The signed-in cloud account of the whole program: the user every screen observes, whether
// the first load is still running, and the last error of a settings update.
//
// Lives on the GUI thread; its state changes only there, each change followed by its signal.
// The cloud calls run on worker threads (QtConcurrent) and hand their outcome back; the
// returned futures finish after the outcome is published, so a caller (or a test with an event
// loop) can wait for them.
//
// Every assignment of the user rewrites the browser bridge's pair file
// ~/.zadodeduv-in-chrome/user.json (exactly id, email, name, role; folder 0700, file 0600), or
// removes it when there is no user.
class AuthService : public QObject {
    Q_OBJECT
public:
    explicit AuthService(APIClient &client, QObject *parent = nullptr);
    // The program's service over APIClient::shared().
    explicit AuthService(QObject *parent = nullptr);

    const std::optional<User> &user() const { return user_; }
    // A signed-in account of the cloud: neither nobody nor the local guest, who has none.
    bool hasCloudAccount() const { return user_ && !user_->isLocalGuest(); }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString> &error() const { return error_; }

    // Assigns the user and syncs the pair file.
    void setUser(std::optional<User> user);
    // Completes a sign-in the cloud answered: the token goes to the client (and the secret
    // store) on a worker thread, then the answer's user is set. The token is always set before
    // the user. The future finishes once the user is published; it fails when the token could
    // not be stored (the user stays as it was).
    QFuture<void> signIn(const AuthResponse &response);

    // Takes the stored token; without one signs in the guest when the guest marker exists;
    // with one loads /auth/me. The stored token is dropped only when the cloud answers 401
    // (the client does that) or a success that does not decode; an offline start or a cloud
    // outage keeps it, so the next start restores the session. Ends with isLoading false.
    QFuture<void> loadUser();
    // Deletes the stored token and then clears the user, before returning. When the token
    // cannot be deleted (the secret file cannot be written), the user stays signed in and the
    // reason is returned for the screen to show.
    std::optional<QString> logout();
    // PUT /auth/settings with a member for each argument given ("name", "llm_provider",
    // "llm_api_key"); success replaces the user, failure sets error (the user stays). The
    // future gives this update's error text, nothing after a success.
    QFuture<std::optional<QString>> updateSettings(const std::optional<QString> &name,
                                                   const std::optional<QString> &provider,
                                                   const std::optional<QString> &apiKey);

    // The local user signed in without a token when the guest marker exists.
    static User guestUser();
    static QString guestMarkerPath(); // <application data>/guest_mode
    static QString pairFilePath();    // ~/.zadodeduv-in-chrome/user.json

signals:
    void userChanged();
    void isLoadingChanged();
    void errorChanged();

private:
    void setLoading(bool loading);
    void syncPairFile();

    APIClient &client_;
    std::optional<User> user_;
    bool isLoading_ = true;
    std::optional<QString> error_;
};

} // namespace zd
