/*
 * Turns each method's params record into the JSON object sent as "params". Fields the record
 * always holds are inserted directly. Optional ones go through putOptional, which leaves the key
 * out when it is empty. For example, OpenUrlParams with url "u" and no tab gives {"url":"u"},
 * never "tabId": null.
 */
#include "bridge/RpcParams.h"

#include "bridge/RecordJson.h"

namespace zd::inchrome {

using record::putOptional;

QJsonObject UrlContainsParams::toJson() const
{
    QJsonObject o;
    putOptional(o, QStringLiteral("urlContains"), urlContains);
    return o;
}

QJsonObject SnapshotParams::toJson() const
{
    // Any tabId is written as it stands; 0 is sent as 0.
    return {{QStringLiteral("tabId"), tabId}};
}

QJsonObject ClickParams::toJson() const
{
    return {{QStringLiteral("tabId"), tabId}, {QStringLiteral("selector"), selector}};
}

QJsonObject OpenUrlParams::toJson() const
{
    QJsonObject o{{QStringLiteral("url"), url}};
    putOptional(o, QStringLiteral("tabId"), tabId);
    return o;
}

QJsonObject TypeParams::toJson() const
{
    // submit is a plain bool, so false is written as "submit": false rather than being left out.
    return {{QStringLiteral("tabId"), tabId},
            {QStringLiteral("selector"), selector},
            {QStringLiteral("text"), text},
            {QStringLiteral("submit"), submit}};
}

QJsonObject EvalParams::toJson() const
{
    return {{QStringLiteral("tabId"), tabId}, {QStringLiteral("expression"), expression}};
}

QJsonObject ClickByTextParams::toJson() const
{
    QJsonObject o{{QStringLiteral("tabId"), tabId}, {QStringLiteral("text"), text}};
    putOptional(o, QStringLiteral("tag"), tag);
    // nth is a qint64, so a value of 0 is still written; only an empty optional is skipped.
    putOptional(o, QStringLiteral("nth"), nth);
    putOptional(o, QStringLiteral("frameUrlContains"), frameUrlContains);
    return o;
}

QJsonObject FillSubmitParams::toJson() const
{
    // Both selector and nearLabel may be left out together; nothing here requires either one.
    QJsonObject o{{QStringLiteral("tabId"), tabId}, {QStringLiteral("value"), value}};
    putOptional(o, QStringLiteral("selector"), selector);
    putOptional(o, QStringLiteral("nearLabel"), nearLabel);
    putOptional(o, QStringLiteral("submitText"), submitText);
    putOptional(o, QStringLiteral("submitTag"), submitTag);
    return o;
}

QJsonObject ComputerAction::toJson() const
{
    QJsonObject o{{QStringLiteral("tabId"), tabId}, {QStringLiteral("action"), action}};
    // record::coordinate throws RecordEncodeError on a non-finite number. The partly built object
    // is then dropped and no params reach the wire.
    if (coordinate)
        o.insert(QStringLiteral("coordinate"), record::coordinate(*coordinate, QStringLiteral("coordinate")));
    if (end_coordinate)
        o.insert(QStringLiteral("end_coordinate"),
                 record::coordinate(*end_coordinate, QStringLiteral("end_coordinate")));
    // The remaining keys keep their snake_case names on the wire.
    putOptional(o, QStringLiteral("text"), text);
    putOptional(o, QStringLiteral("key"), key);
    putOptional(o, QStringLiteral("scroll_direction"), scroll_direction);
    putOptional(o, QStringLiteral("scroll_amount"), scroll_amount);
    return o;
}

} // namespace zd::inchrome
