/*
 * Fixes the user-facing description at construction and keeps its UTF-8 bytes, so what() returns a
 * pointer that lives as long as the error.
 */
#include "platform/WebAuthSessionError.h"

namespace zd {

namespace {

QString describe(WebAuthSessionError::Code code)
{
    switch (code) {
    case WebAuthSessionError::CanceledLogin:
        return QStringLiteral("The sign-in was cancelled.");
    case WebAuthSessionError::PresentationFailed:
        return QStringLiteral("The web browser could not be opened for the sign-in.");
    }
    // Reached only for a code outside the two named ones.
    return QStringLiteral("The sign-in failed.");
}

} // namespace

WebAuthSessionError::WebAuthSessionError(Code code)
    : code_(code), description_(describe(code)), what_(description_.toUtf8())
{
}

} // namespace zd
