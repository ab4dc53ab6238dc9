#pragma once

#include <QJsonValue>
#include <QVariant>

namespace zd {

// One JSON value that is an integer, a decimal number, a text or a boolean, as the cloud's
// per-task default settings and the browser's script results carry them.
//
// Decoding takes the first of integer (qlonglong), decimal number (double), text and boolean
// that the value is; null, arrays and objects become the empty text; only an absent value
// fails. Encoding writes integers, decimals, texts and booleans as such and any other held
// value as "".
class AnyCodable {
public:
    AnyCodable() : value_(QString()) {}
    explicit AnyCodable(QVariant value) : value_(std::move(value)) {}

    const QVariant &value() const { return value_; }

    // Throws DecodingError only for an undefined (absent) value.
    static AnyCodable fromJson(const QJsonValue &json);
    QJsonValue toJson() const;

    friend bool operator==(const AnyCodable &a, const AnyCodable &b) { return a.value_ == b.value_; }

private:
    QVariant value_;
};

} // namespace zd
