/*
 * Classifies the mysql client's error output. withoutStatementEcho strips echoed statements, read
 * takes the last error line left and sorts its number into Unreachable or Statement, and
 * statementDescription turns a Statement failure into text for users.
 */
#include "core/mysql/MysqlClientFailure.h"

#include "core/text/Text.h"

#include <QRegularExpression>
#include <QStringList>

namespace zd {

namespace {

// The dash line that opens and closes an echoed statement; it must match a whole line exactly.
const QString kEchoRule = QStringLiteral("--------------");

bool refusesConnection(int code)
{
    if (code >= 2000 && code <= 2999)
        return true; // the client library's own errors: no server, refused, time-out, lost
    switch (code) {
    case 1040: // too many connections
    case 1045: // access denied (user or password)
    case 1129: // host blocked
    case 1130: // host not allowed to connect
    case 1698: // access denied (no password where one is needed)
        return true;
    default:
        return false;
    }
}

} // namespace

QString withoutStatementEcho(const QString &errorOutput)
{
    const QStringList lines = errorOutput.split(QLatin1Char('\n'));
    QStringList kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // An opening rule with no closing one is kept as ordinary text. Only a closed pair, with
        // what lies between and the empty line after it, is dropped, leaving just the ERROR line
        // that follows.
        if (lines[i] == kEchoRule) {
            qsizetype close = i + 1;
            while (close < lines.size() && lines[close] != kEchoRule)
                ++close;
            if (close < lines.size()) {
                i = close;
                if (i + 1 < lines.size() && lines[i + 1].isEmpty())
                    ++i; // the empty line after the echo
                continue;
            }
        }
        kept << lines[i];
    }
    return kept.join(QLatin1Char('\n'));
}

MysqlClientFailure MysqlClientFailure::read(const QString &errorOutput)
{
    static const QRegularExpression errorLine(
        QStringLiteral("^ERROR(?: (\\d+)(?: \\([0-9A-Za-z]{5}\\))?)?(?: at line \\d+)?(?: in file: '[^\\n]*')?: "),
        QRegularExpression::MultilineOption);
    const QString text = withoutStatementEcho(errorOutput);
    MysqlClientFailure failure;
    QRegularExpressionMatch last;
    // The multiline option lets ^ match at every line start, and the last match wins, so the final
    // error in the output is the one read.
    for (QRegularExpressionMatchIterator it = errorLine.globalMatch(text); it.hasNext();)
        last = it.next();
    if (!last.hasMatch())
        return failure;
    failure.code = last.captured(1).toInt();
    // Everything from the match to the end is kept, so a message continued over later lines stays
    // whole.
    failure.line = text.mid(last.capturedStart()).trimmed();
    failure.kind = refusesConnection(failure.code) ? Unreachable : Statement;
    return failure;
}

QString MysqlClientFailure::statementDescription(const std::optional<QString> &database, qsizetype limit) const
{
    // An empty database name counts as no database chosen.
    const QString where = database && !database->isEmpty()
                              ? QStringLiteral("MySQL error in database ") + *database + QStringLiteral(": ")
                              : QStringLiteral("MySQL error (no database chosen): ");
    return where + text::graphemePrefix(line, limit);
}

} // namespace zd
