#pragma once

#include "gui/GuiEnvironment.h"

#include <QFuture>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace zd {

class Spinner;

// The sign-in screen shown whenever no user is signed in: one way in, "Continue with Rorivu"
// (the partner sign-in in the browser). Success stores the token and sets the signed-in user,
// which makes the root view show the application; a failure shows its text in red under the
// button; a cancelled sign-in shows nothing.
class LoginView : public QWidget {
    Q_OBJECT
public:
    explicit LoginView(GuiEnvironment env, QWidget *parent = nullptr);

    // What pressing the button does: clears the error text and starts one sign-in
    // (RorivuOAuthService::loginWithRorivu), whose error text it shows when it ends.
    void signIn();
    // Ends the sign-in in progress as cancelled.
    void cancelSignIn();

    const std::optional<QString> &oauthError() const { return oauthError_; }
    QPushButton *signInButton() const { return button_; }
    QPushButton *cancelButton() const { return cancel_; }

private:
    void loadingChanged();
    void setError(std::optional<QString> error);
    void render();

    GuiEnvironment env_;
    std::optional<QString> oauthError_;
    QFuture<std::optional<QString>> attempt_; // the sign-in this screen started

    QLabel *subtitle_ = nullptr;
    QPushButton *button_ = nullptr;
    QLabel *buttonIcon_ = nullptr;
    Spinner *buttonSpinner_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QLabel *error_ = nullptr;
};

} // namespace zd
