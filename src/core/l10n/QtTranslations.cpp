/*
 * Keeps at most one Qt translator installed for L10n's current language, replacing it on each
 * langChanged and removing it when the object is destroyed.
 */
#include "core/l10n/QtTranslations.h"

#include "core/Log.h"
#include "core/l10n/L10n.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zd {

namespace {

const QString kCatalog = QStringLiteral("qtbase");

} // namespace

QtTranslations::QtTranslations(L10n &l10n, QString folder, QObject *parent)
    : QObject(parent), l10n_(l10n), folder_(std::move(folder))
{
    // The signal is connected first and the language applied once, so the current language takes
    // effect at construction as well as on later changes.
    connect(&l10n_, &L10n::langChanged, this, &QtTranslations::follow);
    follow();
}

QtTranslations::~QtTranslations()
{
    // The translator is removed from the application before unique_ptr deletes it.
    if (translator_)
        QCoreApplication::removeTranslator(translator_.get());
}

QString QtTranslations::systemFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

void QtTranslations::follow()
{
    // The previous translator is removed first, so at most one is installed and switching to
    // English leaves none.
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    // Qt's texts are English already.
    if (l10n_.lang() == QLatin1String("en"))
        return;
    auto translator = std::make_unique<QTranslator>();
    const QLocale locale(l10n_.lang());
    // Loads "qtbase" joined by "_" to the locale's name from folder_. On failure translator_ stays
    // empty and isInstalled() reports false.
    if (!translator->load(locale, kCatalog, QStringLiteral("_"), folder_)) {
        consoleLine(QStringLiteral("[Zadodeduv] Qt's own texts stay English: no %1_%2.qm in %3")
                        .arg(kCatalog, locale.name(), folder_));
        return;
    }
    translator_ = std::move(translator);
    QCoreApplication::installTranslator(translator_.get());
}

} // namespace zd
