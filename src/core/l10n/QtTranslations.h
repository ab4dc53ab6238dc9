#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QTranslator;

namespace zd {

class L10n;

// Qt's own texts (its dialogs: the file dialog's "Look in", "File name", "Open", "Cancel"; the
// context menus of text fields) in the interface language: while a language other than
// English is chosen, Qt's translation for it ("qtbase_zh_CN.qm" for "zh") is installed in the
// application, and widgets retranslate themselves. The files come from the system's Qt
// translations (scripts/setup installs them); where the file is missing Qt's texts stay
// English, with one line on the console, and nothing else changes.
//
// GUI thread only; the application (QCoreApplication) must exist.
class QtTranslations : public QObject {
    Q_OBJECT
public:
    // `folder` holds the translation files; tests point it elsewhere.
    explicit QtTranslations(L10n &l10n, QString folder = systemFolder(), QObject *parent = nullptr);
    ~QtTranslations() override;

    // Qt's own translations folder.
    static QString systemFolder();

    // Whether a translation is installed now.
    bool isInstalled() const { return translator_ != nullptr; }

private:
    void follow();

    L10n &l10n_;
    QString folder_;
    std::unique_ptr<QTranslator> translator_;
};

} // namespace zd
