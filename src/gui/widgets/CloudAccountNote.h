#pragma once

#include <QWidget>

class QLabel;

namespace zd {

class AuthService;
class L10n;

// Whether the signed-in user is the local guest, who has no cloud account: a screen whose
// content lives in the cloud asks it nothing then, and shows a CloudAccountNote instead.
// Without a user, and for a signed-in account, screens ask the cloud as before.
bool isLocalGuest(const AuthService &auth);

// The one line that tells the guest a part of the program comes with a signed-in partner
// account and how to get there, in the interface language (it follows a change of language).
class CloudAccountNote : public QWidget {
    Q_OBJECT
public:
    enum class Look {
        Line, // small print among the rows of a list or a form
        Page, // a centred view in place of a screen's content
    };

    CloudAccountNote(L10n &l10n, Look look, QWidget *parent = nullptr);

    QString text() const;

private:
    void retranslate();

    L10n &l10n_;
    QLabel *text_ = nullptr;
};

} // namespace zd
