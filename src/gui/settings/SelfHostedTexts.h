#pragma once

#include "selfhosted/SelfHostedTarget.h"

#include <QString>

namespace zd {

// Which of the fixed texts (gui/FixedTexts.h) the self-hosted stores section, its add form and
// its run sheet show for a status, a framework or a value. They do not follow the interface
// language: each is shown as written.
namespace SelfHostedTexts {

QString statusPill(SelfHostedTarget::Status status);
QString tokenHint(SelfHostedFramework framework);
QString storeUrlPlaceholder(SelfHostedFramework framework);
QString removeTitle(const QString &storeName);
QString runSubtitle(SelfHostedFramework framework, const QString &storeName);
QString exitStatus(int code);

} // namespace SelfHostedTexts
} // namespace zd
