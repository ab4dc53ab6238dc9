/*
 * Renders errors as text. Error keeps its description both as a QString and as UTF-8 bytes for
 * what(). describeCase formats case names with their escaped values. describeError and userText
 * choose a form by testing the dynamic type in turn.
 */
#include "core/Error.h"

#include <QStringList>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace zd {

// what_ is built from description_, which works because description_ is declared before what_ and
// so is already set.
Error::Error(QString domain, int code, QString description)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)),
      what_(description_.toUtf8())
{
}

QString Error::describe() const
{
    return domain_ + QStringLiteral("(code: ") + QString::number(code_) + QStringLiteral("): ")
           + description_;
}

QString Error::shownText() const
{
    return description_;
}

QString describeCase(const QString &caseName, const QList<CaseValue> &values)
{
    if (values.isEmpty())
        return caseName;
    QStringList parts;
    for (const auto &v : values) {
        // Unquoted values, such as numbers, go in unchanged.
        QString shown = v.value;
        if (v.quoted) {
            shown = QStringLiteral("\"");
            // Example: say "hi" becomes "say \"hi\"", and a line break inside becomes the two
            // characters \n.
            for (const QChar c : v.value) {
                if (c == QLatin1Char('\n')) {
                    shown += QStringLiteral("\\n");
                    continue;
                }
                if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                    shown += QLatin1Char('\\');
                shown += c;
            }
            shown += QLatin1Char('"');
        }
        parts.append(v.label.isEmpty() ? shown : v.label + QStringLiteral(": ") + shown);
    }
    return caseName + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

namespace {
QString typeName(const std::type_info &type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    // A failed demangle (non-zero status or null result) falls back to the raw mangled name.
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
}
} // namespace

QString describeError(const std::exception &e)
{
    // Error is tested first, so its kinds keep their own describe(); std::system_error adds its
    // numeric code.
    if (auto *error = dynamic_cast<const Error *>(&e))
        return error->describe();
    if (dynamic_cast<const Cancelled *>(&e))
        return QStringLiteral("Cancelled");
    if (auto *sys = dynamic_cast<const std::system_error *>(&e))
        return typeName(typeid(e)) + QStringLiteral("(code: ") + QString::number(sys->code().value())
               + QStringLiteral("): ") + QString::fromUtf8(e.what());
    return typeName(typeid(e)) + QStringLiteral(": ") + QString::fromUtf8(e.what());
}

QString userText(const std::exception &e)
{
    if (auto *error = dynamic_cast<const Error *>(&e))
        return error->shownText();
    return QString::fromUtf8(e.what());
}

QString describeError(const std::exception_ptr &e)
{
    // Rethrowing is how the exception behind the pointer is reached; anything not derived from
    // std::exception gives a fixed text.
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return describeError(ex);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace zd
