#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The result records of the bridge's methods, read from the extension's replies. Each read()
// throws DecodingError, naming the member, when the value does not match the record.
namespace zd::inchrome {

// One element of the "list_open_tabs" result.
struct Tab {
    qint64 tabId = 0;
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<bool> active;
    std::optional<qint64> windowId;

    static Tab read(const QJsonValue &value, const QString &path = QString());
    bool operator==(const Tab &) const = default;
};

// "snapshot": the page's accessibility tree as text.
struct SnapshotResult {
    QString snapshot;
    static SnapshotResult read(const QJsonValue &value, const QString &path = QString());
};

// "click": the key must be there even though the program drops it.
struct ClickResult {
    QString clicked;
    static ClickResult read(const QJsonValue &value, const QString &path = QString());
};

// "open_url".
struct OpenUrlResult {
    qint64 tabId = 0;
    std::optional<QString> url;
    std::optional<QString> title;
    static OpenUrlResult read(const QJsonValue &value, const QString &path = QString());
};

// "type": both keys are required although the program drops them.
struct TypeResult {
    QString typed;
    qint64 length = 0;
    static TypeResult read(const QJsonValue &value, const QString &path = QString());
};

// "eval": the key "value" must be present; its value may be any JSON value, null included
// (read as the empty string), converted by anyValue().
struct EvalResult {
    QVariant value;
    static EvalResult read(const QJsonValue &value, const QString &path = QString());
};

// The page state after an action, nested in the click-by-text and fill-submit results.
struct SnapshotBlob {
    std::optional<QString> title;
    std::optional<QString> url;
    std::optional<bool> dialogOpen;
    std::optional<QString> dialogText;
    std::optional<QString> pageTextHead;
    static SnapshotBlob read(const QJsonValue &value, const QString &path = QString());
};

// "click_by_text".
struct ClickByTextResult {
    QString clicked;
    qint64 matchCount = 0;
    std::optional<SnapshotBlob> afterSnapshot;
    static ClickByTextResult read(const QJsonValue &value, const QString &path = QString());
};

// "fill_submit"; every key optional.
struct FillSubmitResult {
    std::optional<QString> valueSet;
    std::optional<QString> clickedLabel;
    std::optional<qint64> submitCandidates;
    std::optional<SnapshotBlob> afterSnapshot;
    static FillSubmitResult read(const QJsonValue &value, const QString &path = QString());
};

// "computer"; every key optional. Keys in snake_case stay so on the wire.
struct ComputerResult {
    std::optional<bool> ok;
    std::optional<QString> action;
    std::optional<QString> result;
    std::optional<QList<double>> coordinate;
    std::optional<QString> scroll_direction;
    std::optional<qint64> scroll_amount;
    std::optional<QString> screenshot;
    std::optional<QString> mimeType;
    std::optional<QString> tabContext;
    static ComputerResult read(const QJsonValue &value, const QString &path = QString());
};

} // namespace zd::inchrome
