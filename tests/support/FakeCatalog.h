#pragma once

#include "core/catalog/AEMainCategory.h"
#include "core/catalog/RefProduct.h"
#include "support/FakeHttpServer.h"

#include <QColor>
#include <QList>
#include <QSize>

#include <condition_variable>
#include <mutex>

namespace zd::test {

// A reference product as the cloud lists it: id, category and the required members, the
// optional ones empty.
RefProduct catalogProduct(qint64 id, const QString &category = QStringLiteral("HairClaw"));

// A gate that holds fake replies until the test opens it (a request "mid-call").
class ReplyGate {
public:
    void open();
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The cloud's reference catalogue on a fake server under `apiPrefix`: the product list (any
// query), the AliExpress main categories, claims and releases of the listed products, and
// product pictures.
class FakeCatalog {
public:
    explicit FakeCatalog(FakeHttpServer &server, QString apiPrefix = QStringLiteral("/api"));

    // Served for every list request; claims and releases of these products succeed.
    void setProducts(const QList<RefProduct> &products);
    // Every list request fails with this status and {"error": text}.
    void failLists(int status, const QString &text);
    void setCategories(const QList<AEMainCategory> &categories);
    // List, claim and release replies wait for the gate while it is set.
    void holdReplies(ReplyGate *gate) { gate_ = gate; }

    // A picture of `size` in `color` (PNG) at `path`; its address.
    QString servePicture(const QString &path, QSize size, const QColor &color);

    // The list requests so far, as sent (path and query).
    QList<QByteArray> listTargets() const;
    // The claim (POST) and release (DELETE) requests so far: method and path.
    QList<QByteArray> claimRequests() const;

private:
    FakeHttpServer &server_;
    QString prefix_;
    ReplyGate *gate_ = nullptr;
};

} // namespace zd::test
