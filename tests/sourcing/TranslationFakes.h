#pragma once

// Shared by the translation client and translation stage tests: chat-completion replies of a
// fake model server, and an address where no server answers.

#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zd::test {

// An OpenAI-style chat-completion body whose first choice says `content`.
inline QByteArray chatCompletion(const QString &content)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), content}};
    const QJsonObject body{
        {QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
        {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                                           {QStringLiteral("message"), message},
                                                           {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The user message of a recorded chat-completion request.
inline QString promptOf(const FakeRequest &request)
{
    return QJsonDocument::fromJson(request.body)
        .object()
        .value(QStringLiteral("messages"))
        .toArray()
        .at(1)
        .toObject()
        .value(QStringLiteral("content"))
        .toString();
}

inline QString modelOf(const FakeRequest &request)
{
    return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("model")).toString();
}

// A loopback port held bound but never listening: a connection to it is refused at once, and
// no other test can take the port while the object lives.
class RefusingPort {
public:
    RefusingPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    QString url(const QString &path = QString()) const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(port_) + path;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace zd::test
