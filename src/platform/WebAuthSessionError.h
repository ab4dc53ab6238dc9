#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace zd {

// How a web sign-in ended without a callback address: the user gave up, or the browser could
// not be opened. Deliberately independent of the program's own error types, like the rest of
// this library.
class WebAuthSessionError : public std::exception {
public:
    enum Code {
        CanceledLogin = 1,      // the user cancelled the sign-in
        PresentationFailed = 2, // no browser could be opened on the address
    };

    explicit WebAuthSessionError(Code code);

    Code code() const noexcept { return code_; }
    // The text a user sees.
    const QString &description() const noexcept { return description_; }
    const char *what() const noexcept override { return what_.constData(); }

private:
    Code code_;
    QString description_;
    QByteArray what_;
};

} // namespace zd
