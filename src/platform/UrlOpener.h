#pragma once

#include <QUrl>

#include <functional>

namespace zd {

// Opens an address with the desktop's default handler (for a web address, the default
// browser), the way the program hands the user a page outside its own window.
//
// open() may be called from any thread and returns at once: the opening is queued to the
// application's thread and nobody waits for it, so whether it worked is not known (without an
// application object nothing is opened). Tests build one over their own function, which then
// runs where the desktop handler would have run.
class UrlOpener {
public:
    using Handler = std::function<void(const QUrl &)>;

    // The desktop's default handler.
    UrlOpener();
    explicit UrlOpener(Handler handler);

    void open(const QUrl &url) const;

private:
    Handler handler_;
};

} // namespace zd
