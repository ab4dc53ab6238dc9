#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace zd::test {

// The task macros the start-up registers, in its order.
inline const QStringList kStartUpMacroIds{
    QStringLiteral("task4-translate"),
    QStringLiteral("task5-ae-enrich"),
    QStringLiteral("sync-brands"),
    QStringLiteral("task1b-brand-prefilter"),
    QStringLiteral("task8b-auto-verify"),
    QStringLiteral("task3-image-check"),
    QStringLiteral("ebay-csv-gen"),
    QStringLiteral("ebay-import"),
    QStringLiteral("etsy-import"),
    QStringLiteral("etsy-optimize"),
    QStringLiteral("etsy-draft"),
    QStringLiteral("amazon-excel-gen"),
    QStringLiteral("aliexpress-excel-gen"),
    QStringLiteral("ae-templates-sync"),
    QStringLiteral("ae-bulk-upload-publish"),
    QStringLiteral("db-schema-fix"),
    QStringLiteral("pipeline-resume"),
    QStringLiteral("credentials-recheck"),
    QStringLiteral("cache-invalidate"),
    QStringLiteral("run-brand-safe-pipeline"),
};

// The macros not built yet: each one's change registers it and takes its id out of here.
inline const QSet<QString> kMacrosNotBuiltYet{
    QStringLiteral("etsy-import"),
    QStringLiteral("etsy-optimize"),
};

// What the start-up registers now, in order.
inline QStringList registeredStartUpIds()
{
    QStringList ids;
    for (const QString &id : kStartUpMacroIds) {
        if (!kMacrosNotBuiltYet.contains(id))
            ids << id;
    }
    return ids;
}

} // namespace zd::test
