#pragma once

#include <QJsonValue>
#include <QString>

namespace zd {

// A number that the cloud sends either as a JSON number or as text.
//
// Decoding never fails for a present value: a number is taken as it is, a text that is one
// number as a whole (text::parseStrictDouble) gives that number, and anything else (other
// text, a boolean, null, an array, an object) gives 0. Encoding writes a bare JSON number.
struct FlexDouble {
    double value = 0.0;

    static FlexDouble fromJson(const QJsonValue &json, const QString &context = QString());
    QJsonValue toJson() const { return QJsonValue(value); }

    friend bool operator==(const FlexDouble &, const FlexDouble &) = default;
};

} // namespace zd
