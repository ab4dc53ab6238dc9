#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <stop_token>

namespace zd {

// The one error type of the program: a domain ("ZadodeduvDB", "HttpClient", "TaskError", ...),
// a code within it, and the description shown to users. Subsystems derive their own kinds.
class Error : public std::exception {
public:
    Error(QString domain, int code, QString description);

    const QString &domain() const noexcept { return domain_; }
    int code() const noexcept { return code_; }
    const QString &description() const noexcept { return description_; }
    const char *what() const noexcept override { return what_.constData(); }

    // The full descriptive form: domain, code and description for plain errors; kinds with
    // payloads override it to name their case and every value. Recovery logic searches it.
    virtual QString describe() const;
    // The text a user is shown: the description, unless a kind words it for the interface
    // language (network failures).
    virtual QString shownText() const;

private:
    QString domain_;
    int code_;
    QString description_;
    QByteArray what_;
};

// One value in the descriptive form of an error case: "label: value", or the bare value when
// the label is empty; texts are quoted, numbers are not.
struct CaseValue {
    QString label;
    QString value;
    bool quoted = true;
};

// The descriptive form of an error case: its name followed by its values in parentheses, texts
// in double quotes with '"' and '\\' escaped: crcMismatch(filename: "a.xml", expected: 1, got: 2).
// A case without values is its bare name.
QString describeCase(const QString &caseName, const QList<CaseValue> &values);

// Thrown by any blocking operation whose std::stop_token was triggered. Deliberately not a
// zd::Error, so that no catch of a domain error swallows a cancellation by accident.
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// Throws Cancelled when a stop was requested.
inline void throwIfCancelled(const std::stop_token &stop)
{
    if (stop.stop_requested())
        throw Cancelled();
}

// The descriptive form of any caught exception: zd::Error::describe(), "Cancelled", or the
// exception's type name followed by its message.
QString describeError(const std::exception &e);
QString describeError(const std::exception_ptr &e);

// The text a user is shown for any caught exception: zd::Error::shownText(), or the
// exception's own message.
QString userText(const std::exception &e);

} // namespace zd
