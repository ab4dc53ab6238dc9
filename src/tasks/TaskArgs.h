#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace zd::args {

// The argument conventions every macro shares. A missing or unusable value falls back to the
// macro's default and is never an error.

// limit, min_age_hours: an integer (integral numbers arrive as qlonglong), else a text of an
// optional sign and digits; raised to `floor`; anything else gives `fallback`.
qint64 count(const QVariantMap &args, const QString &key, qint64 fallback, qint64 floor);

// dry_run, regenerate: true only for the boolean true or the text "true" in any case.
bool flagOffByDefault(const QVariantMap &args, const QString &key);

// auto_recover: false only for the boolean false or the text "false" in any case.
bool flagOnByDefault(const QVariantMap &args, const QString &key);

// category, api_base: a non-empty text; anything else counts as absent.
std::optional<QString> text(const QVariantMap &args, const QString &key);

} // namespace zd::args
