#pragma once

#include <QString>

namespace zd {

// Cuts a text to a number of UTF-8 bytes, for the marketplace fields whose limits count bytes
// (the eBay title's 80; the Amazon title, bullets, search terms and description). Shared by the
// eBay and Amazon listing builders.
//
// A text that fits is returned unchanged, not even trimmed. Otherwise the cut falls at the last
// code-point start at or before `maxBytes`, so no character is ever split, and the kept part is
// trimmed of white space and line breaks at both ends. A limit of 0 gives the empty text.
// `maxBytes` must not be negative.
QString truncateToBytes(const QString &text, qsizetype maxBytes);

// The AliExpress form of the cut (its titles' 128 bytes): the longest prefix of whole
// user-perceived characters whose UTF-8 form fits `maxBytes`, never trimmed. A text that fits is
// returned unchanged. `maxBytes` must not be negative.
QString truncateGraphemesToBytes(const QString &text, qsizetype maxBytes);

} // namespace zd
