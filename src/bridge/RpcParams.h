#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The params records of the bridge's methods, written by the program. Required fields are
// always written, optional ones only when they hold a value, and null is never written.
namespace zd::inchrome {

// "list_open_tabs": only tabs whose URL contains the text; absent: every tab.
struct UrlContainsParams {
    std::optional<QString> urlContains;
    QJsonObject toJson() const;
};

// "snapshot".
struct SnapshotParams {
    qint64 tabId = 0;
    QJsonObject toJson() const;
};

// "click" by CSS selector.
struct ClickParams {
    qint64 tabId = 0;
    QString selector;
    QJsonObject toJson() const;
};

// "open_url"; without a tab the extension chooses one.
struct OpenUrlParams {
    QString url;
    std::optional<qint64> tabId;
    QJsonObject toJson() const;
};

// "type"; "submit" is always written, false included.
struct TypeParams {
    qint64 tabId = 0;
    QString selector;
    QString text;
    bool submit = false;
    QJsonObject toJson() const;
};

// "eval": an expression evaluated in the page.
struct EvalParams {
    qint64 tabId = 0;
    QString expression;
    QJsonObject toJson() const;
};

// "click_by_text".
struct ClickByTextParams {
    qint64 tabId = 0;
    QString text;
    std::optional<QString> tag;
    std::optional<qint64> nth;
    std::optional<QString> frameUrlContains;
    QJsonObject toJson() const;
};

// "fill_submit": the input by selector or by the label next to it.
struct FillSubmitParams {
    qint64 tabId = 0;
    std::optional<QString> selector;
    std::optional<QString> nearLabel;
    QString value;
    std::optional<QString> submitText;
    std::optional<QString> submitTag;
    QJsonObject toJson() const;
};

// "computer": pixel-level actions and screenshots. Keys in snake_case stay so on the wire.
struct ComputerAction {
    qint64 tabId = 0;
    QString action;
    std::optional<QList<double>> coordinate;     // [x, y]
    std::optional<QList<double>> end_coordinate; // [x, y]
    std::optional<QString> text;
    std::optional<QString> key;
    std::optional<QString> scroll_direction;
    std::optional<qint64> scroll_amount;
    // Throws RecordEncodeError when a coordinate holds a number that is not finite.
    QJsonObject toJson() const;
};

} // namespace zd::inchrome
