#pragma once

#include <QString>

namespace zd {

// The marker that carries a screenshot inside a tool's text: "[SCREENSHOT:" + type +
// ";base64," + data + "]". The agent loop turns it into an image for the model (or a note for
// a text-only model) before the model sees the text.
//
// `data` is the Base64 text of the image, optionally as a data address ("data:...;base64,"
// in front, dropped); white space in it is dropped. The type is `mimeType` when it is
// "image/" followed by letters, digits or plus signs, else image/png. Empty (no marker) when
// no data is left or characters other than Base64 remain.
QString screenshotMarker(const QString &data, const QString &mimeType);

} // namespace zd
