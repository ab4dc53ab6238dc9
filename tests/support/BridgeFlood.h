#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <thread>

namespace zd::test {

// Local connections that try to hold the bridge's places without making a request, as a hostile
// program on the machine might: `Idle` ones send nothing; `SlowBody` ones send a whole request
// head announcing a large body and then one body byte per connection every `interval`. Every
// connection the server closes is opened again at once. Runs on its own thread from
// construction to destruction.
class BridgeFlood {
public:
    enum class Kind { Idle, SlowBody };

    BridgeFlood(quint16 port, Kind kind, int connections,
                std::chrono::milliseconds interval = std::chrono::seconds(20));
    ~BridgeFlood();
    BridgeFlood(const BridgeFlood &) = delete;
    BridgeFlood &operator=(const BridgeFlood &) = delete;

    // Connections opened so far, reopenings included.
    qint64 opened() const { return opened_.load(); }

private:
    void run();

    quint16 port_;
    Kind kind_;
    int connections_;
    std::chrono::milliseconds interval_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> opened_{0};
    std::thread thread_;
};

} // namespace zd::test
