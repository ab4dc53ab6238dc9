#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace zd {

// The interface language ("en" or "zh") and its table of interface texts. Screens look texts up
// by key with t() (a missing key shows as the key itself) and redraw on langChanged.
//
// The table of a language comes from the language file "<lang>.json" (one JSON object of
// texts) in the resource folder, by default the program's built-in Qt resources ":/i18n";
// a file that is missing, unreadable or not an object of texts falls back to a small built-in
// table (Chinese for "zh", English for every other code). A loaded file replaces the built-in
// table entirely. The language is kept in the user setting "app_language".
//
// GUI thread only, but for the static storedLang() and textIn().
class L10n : public QObject {
    Q_OBJECT
public:
    // `resourceDir` is where the language files are looked for; tests point it elsewhere.
    explicit L10n(QString resourceDir = QStringLiteral(":/i18n"), QObject *parent = nullptr);

    static L10n &shared();

    const QString &lang() const { return lang_; }
    QString t(const QString &key) const;
    // Sets the language, stores it in "app_language" and reloads the table.
    void setLang(const QString &code);

    // For texts made away from the GUI thread (a worker's error text): the language stored in
    // "app_language" ("en" when unset), and the text of `key` in the program's own table of
    // `lang` (the built-in language file, else the small built-in table), the key itself when
    // missing. Any thread; each table is read once.
    static QString storedLang();
    static QString textIn(const QString &lang, const QString &key);

    static const QMap<QString, QString> &zhDefaults();
    static const QMap<QString, QString> &enDefaults();

signals:
    void langChanged();

private:
    void loadStrings();
    // The table of `lang` from the language file in `resourceDir`, else the built-in one.
    static QMap<QString, QString> tableOf(const QString &resourceDir, const QString &lang);

    QString resourceDir_;
    QString lang_;
    QMap<QString, QString> strings_;
};

} // namespace zd
