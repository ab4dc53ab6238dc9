/*
 * Serves the cloud's reference catalogue from a FakeHttpServer and reads back what clients asked
 * of it. The constructor registers empty product and category lists so both routes answer from the
 * start. The list, claim and release handlers read gate_ on every request, so a gate set later
 * through holdReplies still holds them, and each one blocks until the test opens the gate.
 * listTargets and claimRequests filter the server's request log.
 */
#include "support/FakeCatalog.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zd::test {

RefProduct catalogProduct(qint64 id, const QString &category)
{
    RefProduct p;
    p.id = id;
    p.sourceCategory = category;
    p.aeProductId = QStringLiteral("ae-") + QString::number(id);
    p.aeUrl = QStringLiteral("https://ae.example/item/") + QString::number(id);
    p.one688ProductId = QStringLiteral("p-") + QString::number(id);
    p.one688Url = QStringLiteral("https://1688.example/offer/") + QString::number(id);
    p.active = true;
    return p;
}

void ReplyGate::open()
{
    // The flag is set under the mutex before notifying, so a waiter that has just checked it
    // cannot miss the change; nothing here closes the gate again.
    const std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
}

void ReplyGate::wait()
{
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
}

FakeCatalog::FakeCatalog(FakeHttpServer &server, QString apiPrefix) : server_(server), prefix_(std::move(apiPrefix))
{
    // An empty setup, so a list request before setProducts is answered {"products":[],"total":0}
    // and categories [].
    setProducts({});
    setCategories({});
}

void FakeCatalog::setProducts(const QList<RefProduct> &products)
{
    QJsonArray list;
    for (const RefProduct &product : products)
        list.append(product.toJson());
    // The body is fixed at call time; "total" is only the number of products passed in.
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("products"), list}, {QStringLiteral("total"), list.size()}})
            .toJson(QJsonDocument::Compact);
    server_.on("GET", (prefix_ + QStringLiteral("/reference/products")).toUtf8(), [this, body](const FakeRequest &) {
        if (gate_)
            gate_->wait();
        return FakeResponse::json(body);
    });
    // Claim and release routes are added only for these ids.
    for (const RefProduct &product : products) {
        const QByteArray path =
            (prefix_ + QStringLiteral("/reference/products/") + QString::number(product.id) + QStringLiteral("/claim"))
                .toUtf8();
        server_.on("POST", path, [this](const FakeRequest &) {
            if (gate_)
                gate_->wait();
            return FakeResponse::json(R"({"claimed":true})");
        });
        server_.on("DELETE", path, [this](const FakeRequest &) {
            if (gate_)
                gate_->wait();
            return FakeResponse::json(R"({"released":true})");
        });
    }
}

void FakeCatalog::failLists(int status, const QString &text)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact);
    server_.on("GET", (prefix_ + QStringLiteral("/reference/products")).toUtf8(),
               [this, body, status](const FakeRequest &) {
                   if (gate_)
                       gate_->wait();
                   return FakeResponse::json(body, status);
               });
}

void FakeCatalog::setCategories(const QList<AEMainCategory> &categories)
{
    QJsonArray list;
    for (const AEMainCategory &category : categories)
        list.append(category.toJson());
    // Categories go through reply() rather than a handler, so they ignore the gate.
    server_.reply("GET", (prefix_ + QStringLiteral("/reference/ae-main-categories")).toUtf8(),
                  FakeResponse::json(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

QString FakeCatalog::servePicture(const QString &path, QSize size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    FakeResponse reply;
    reply.body = png;
    reply.contentType = "image/png";
    server_.reply("GET", path.toUtf8(), reply);
    return server_.url(path);
}

QList<QByteArray> FakeCatalog::listTargets() const
{
    QList<QByteArray> targets;
    const QByteArray path = (prefix_ + QStringLiteral("/reference/products")).toUtf8();
    // The match is on the path without the query, so a request counts whatever its query is;
    // target keeps the query for the test to check.
    for (const FakeRequest &request : server_.requests()) {
        if (request.method == "GET" && request.path == path)
            targets.append(request.target);
    }
    return targets;
}

QList<QByteArray> FakeCatalog::claimRequests() const
{
    QList<QByteArray> out;
    for (const FakeRequest &request : server_.requests()) {
        // Any method counts, and each entry reads like "POST /api/reference/products/7/claim".
        if (request.path.endsWith("/claim"))
            out.append(request.method + ' ' + request.target);
    }
    return out;
}

} // namespace zd::test
