#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Readable gtest output for Qt texts: found by argument-dependent lookup in the global
// namespace, where QString and QByteArray live.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    if (bytes.size() > 200)
        *os << bytes.size() << " bytes";
    else
        *os << '"' << bytes.toStdString() << '"';
}
