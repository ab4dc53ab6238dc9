#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace zd {

// An observable holder of a start-up hint for the bridge. The application creates its one
// instance at start-up and touches it again at shut-down; nothing sets or reads the hint yet.
// GUI thread only.
class InChromeDaemonRunner : public QObject {
    Q_OBJECT
public:
    static InChromeDaemonRunner &shared();

    const std::optional<QString> &startupHint() const { return startupHint_; }
    void setStartupHint(const std::optional<QString> &hint);

signals:
    void startupHintChanged();

private:
    InChromeDaemonRunner() = default;
    std::optional<QString> startupHint_;
};

} // namespace zd
