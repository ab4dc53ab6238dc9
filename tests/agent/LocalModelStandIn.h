#pragma once

#include "llm/LocalLLMRunner.h"
#include "support/TempHome.h"

#include <QFile>
#include <QString>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zd::test {

// A port nobody listens on at the moment of the call.
inline quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Options that make a local model supervisor start the stand-in server (fake-llama-server.py)
// on a free port, with a model file in the current (temporary) home: `resources` gets the
// executable. The built-in provider's turns need such a server ready; it also answers the
// summariser's streamed requests.
inline LocalLLMRunner::Options standInLocalModel(const QString &resources)
{
    writeFile(resources + QStringLiteral("/llama-server"),
              "#!/bin/sh\nexec python3 -u '" ZD_SOURCE_DIR "/tests/support/peers/fake-llama-server.py' \"$@\"\n");
    QFile::setPermissions(resources + QStringLiteral("/llama-server"), QFile::ReadOwner | QFile::ExeOwner);
    writeFile(LocalLLMRunner::modelFile(), "gguf");
    LocalLLMRunner::Options options;
    options.resourceDirs = {resources};
    options.port = freePort();
    options.minBytesForReady = 0;
    options.pollInterval = std::chrono::milliseconds(100);
    options.maxPolls = 300;
    options.physicalMemory = [] { return quint64(64) << 30; };
    return options;
}

} // namespace zd::test
