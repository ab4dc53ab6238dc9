/*
 * Reads macro arguments out of a QVariantMap by key, and turns each missing or odd value into the
 * caller's default instead of an error. Every reader looks the key up, accepts only the variant
 * types it lists, and returns its default for anything else. Only count goes through integerOf,
 * which accepts integers of any width or a strict integer text.
 */
#include "tasks/TaskArgs.h"

#include "core/text/Text.h"

#include <algorithm>
#include <limits>

namespace zd::args {

namespace {
// Doubles, including 25.5, fall to the default branch and count as unusable.
std::optional<qint64> integerOf(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned values above qint64's maximum cannot be held in the result, so they count as
        // unusable and the caller's fallback applies.
        if (v.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return v.toLongLong();
    case QMetaType::QString:
        return text::parseStrictInt(v.toString());
    default:
        return std::nullopt;
    }
}
} // namespace

qint64 count(const QVariantMap &args, const QString &key, qint64 fallback, qint64 floor)
{
    auto it = args.constFind(key);
    if (it == args.constEnd())
        return fallback;
    auto value = integerOf(*it);
    if (!value)
        return fallback;
    // The floor applies only to a usable value: "-5" with floor 1 gives 1, while "abc" gives the
    // fallback, even if the fallback lies below the floor.
    return std::max(*value, floor);
}

bool flagOffByDefault(const QVariantMap &args, const QString &key)
{
    auto it = args.constFind(key);
    if (it == args.constEnd())
        return false;
    if (it->typeId() == QMetaType::Bool)
        return it->toBool();
    if (it->typeId() == QMetaType::QString)
        return it->toString().toLower() == QLatin1String("true");
    return false;
}

bool flagOnByDefault(const QVariantMap &args, const QString &key)
{
    auto it = args.constFind(key);
    if (it == args.constEnd())
        return true;
    if (it->typeId() == QMetaType::Bool)
        return it->toBool();
    if (it->typeId() == QMetaType::QString)
        return it->toString().toLower() != QLatin1String("false");
    return true;
}

std::optional<QString> text(const QVariantMap &args, const QString &key)
{
    auto it = args.constFind(key);
    if (it == args.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    QString value = it->toString();
    // An empty text is treated like a missing key, so callers never receive an empty category or
    // api_base.
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace zd::args
