#include "core/mysql/MysqlClientFlavor.h"

#include <QHash>
#include <QProcess>

#include <mutex>
#include <optional>

namespace zd {

namespace {

constexpr int kVersionTimeoutMs = 5000;

std::mutex &cacheMutex()
{
    static std::mutex m;
    return m;
}

QHash<QString, MysqlClientFlavor::Kind> &cache()
{
    static QHash<QString, MysqlClientFlavor::Kind> known;
    return known;
}

std::optional<QString> versionText(const QString &clientPath)
{
    QProcess process;
    process.setProgram(clientPath);
    process.setArguments({QStringLiteral("--version")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(kVersionTimeoutMs))
        return std::nullopt;
    if (!process.waitForFinished(kVersionTimeoutMs)) {
        process.kill();
        process.waitForFinished(-1);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAll());
}

} // namespace

MysqlClientFlavor::Kind MysqlClientFlavor::fromVersionText(const QString &text)
{
    return text.contains(QLatin1String("mariadb"), Qt::CaseInsensitive) ? MariaDB : Oracle;
}

MysqlClientFlavor::Kind MysqlClientFlavor::of(const QString &clientPath)
{
    {
        std::lock_guard lock(cacheMutex());
        const auto it = cache().constFind(clientPath);
        if (it != cache().constEnd())
            return *it;
    }
    const std::optional<QString> text = versionText(clientPath);
    if (!text)
        return Oracle;
    const Kind kind = fromVersionText(*text);
    std::lock_guard lock(cacheMutex());
    cache().insert(clientPath, kind);
    return kind;
}

QString MysqlClientFlavor::tlsOffArgument(Kind kind)
{
    return kind == MariaDB ? QStringLiteral("--skip-ssl") : QStringLiteral("--ssl-mode=DISABLED");
}

QString MysqlClientFlavor::tlsOffArgument(const QString &clientPath)
{
    return tlsOffArgument(of(clientPath));
}

} // namespace zd
