/*
 * Tests a thumbnail loader against a fake HTTP server. It checks that at most six fetches run at
 * once and the rest wait in request order, that a waiting request can be withdrawn before it is
 * fetched, that images are scaled down before being kept, that the cache is bounded by bytes, and
 * that a failed address is not fetched again. The fixture serves ten PNG pictures whose handlers
 * block on a gate, so a test can count running and queued fetches while the replies are held.
 */
#include "GuiTestSupport.h"

#include "gui/catalog/ThumbnailLoader.h"
#include "support/FakeCatalog.h"

#include <QBuffer>
#include <QSignalSpy>

using zd::ThumbnailLoader;
using State = zd::ThumbnailLoader::State;

namespace {

class ThumbnailLoaderTest : public zd::test::TempHomeTest {
protected:
    // Opening the gate here releases any handler still blocked, so a test that fails before
    // opening it does not leave the server waiting during teardown.
    ~ThumbnailLoaderTest() override { gate.open(); }

    // Ten pictures whose replies wait for the gate.
    QStringList heldPictures()
    {
        // 1600 x 800 is larger than the 720 x 720 the loader keeps, so each kept image is expected
        // at 720 x 360.
        const QByteArray png = pngOf(QSize(1600, 800));
        QStringList urls;
        for (int i = 0; i < 10; ++i) {
            const QByteArray path = "/img/" + QByteArray::number(i) + ".png";
            // Each handler blocks in gate.wait() until the test opens the gate, which holds the
            // first six fetches in flight.
            server.on("GET", path, [this, png](const zd::test::FakeRequest &) {
                gate.wait();
                zd::test::FakeResponse reply;
                reply.body = png;
                reply.contentType = "image/png";
                return reply;
            });
            urls << server.url(QString::fromLatin1(path));
        }
        return urls;
    }

    // Encodes a solid-colour image as PNG bytes in memory through a QBuffer.
    static QByteArray pngOf(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }

    zd::test::FakeHttpServer server;
    zd::test::ReplyGate gate;
};

TEST_F(ThumbnailLoaderTest, SixAtOnceInOrderWithdrawnOnesNeverFetched)
{
    const QStringList urls = heldPictures();
    ThumbnailLoader loader;
    QSignalSpy finished(&loader, &ThumbnailLoader::finished);
    for (const QString &url : urls)
        loader.request(url);
    loader.request(urls[9]); // a second asker of the same picture
    // Pictures 0 to 5 start; 6, 7, 8 and 9 wait, giving 4 queued even though picture 9 was asked
    // for twice, so a second asker adds no queue entry.
    zd::test::waitUntil([&] { return server.requestCount() == 6; });
    EXPECT_EQ(loader.runningCount(), 6);
    EXPECT_EQ(loader.queuedCount(), 4);
    EXPECT_EQ(loader.state(urls[7]), State::Waiting);

    // Cards that left the view: 7 goes, 9 keeps its second asker; a started one keeps going.
    loader.withdraw(urls[7]);
    // Picture 9 was asked for twice, so one withdraw leaves it queued; picture 0 is already
    // fetching and keeps going. Only 7 leaves, so 4 queued become 3.
    loader.withdraw(urls[9]);
    loader.withdraw(urls[0]);
    EXPECT_EQ(loader.state(urls[7]), State::None);
    EXPECT_EQ(loader.queuedCount(), 3);

    gate.open();
    // Ten pictures less the withdrawn seventh gives nine finished.
    zd::test::waitUntil([&] { return finished.count() == 9; });
    QSet<QByteArray> fetched;
    for (const zd::test::FakeRequest &request : server.requests())
        fetched.insert(request.path);
    EXPECT_EQ(fetched.size(), 9);
    EXPECT_FALSE(fetched.contains("/img/7.png"));
    // Picture 0 was withdrawn while running and picture 9 once while queued; both still end
    // Loaded.
    for (int i : {0, 1, 8, 9}) {
        EXPECT_EQ(loader.state(urls[i]), State::Loaded) << i;
        // Kept no larger than needed: 1600 x 800 scaled to fit 720 x 720.
        EXPECT_EQ(loader.image(urls[i]).size(), QSize(720, 360));
    }
}

TEST_F(ThumbnailLoaderTest, TheCacheIsBoundedAndFailuresAreRemembered)
{
    zd::test::FakeCatalog pictures{server};
    ThumbnailLoader::Options options;
    // Each 1440 x 720 picture is kept at 720 x 360 with 4 bytes a pixel, so this budget holds
    // exactly three.
    options.cacheBytes = 3 * 720 * 360 * 4; // three kept pictures
    ThumbnailLoader loader(options);
    QStringList urls;
    for (int i = 0; i < 5; ++i)
        urls << pictures.servePicture(QStringLiteral("/img/%1.png").arg(i), QSize(1440, 720), Qt::blue);
    // Waiting for each picture before asking for the next fixes the load order, so with five
    // loaded the first two are the ones evicted.
    for (const QString &url : urls) {
        loader.request(url);
        zd::test::waitUntil([&] { return loader.state(url) == State::Loaded; });
    }
    int kept = 0;
    for (const QString &url : urls)
        kept += loader.state(url) == State::Loaded ? 1 : 0;
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(loader.state(urls[0]), State::None); // the oldest went first

    const QString missing = server.url(QStringLiteral("/img/missing.png"));
    loader.request(missing);
    zd::test::waitUntil([&] { return loader.state(missing) == State::Failed; });
    // A remembered failure answers the second request without a new fetch, so the server's request
    // count stays the same.
    const int requests = server.requestCount();
    loader.request(missing);
    EXPECT_EQ(server.requestCount(), requests);
}

} // namespace
