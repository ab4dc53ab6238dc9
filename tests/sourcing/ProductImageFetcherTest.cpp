/*
 * Tests the limits of ProductImageFetcher: Limits sets maxBytes, timeout and maxPixels; fetch
 * returns a FetchedImage whose problem text explains a refused download, or throws Cancelled when
 * its stop token fires; decode refuses pictures over the pixel limit. Servers are fakes whose
 * replies can be large or held back.
 */
#include "core/Error.h"
#include "support/RenderedPictures.h"
#include "sourcing/ProductImageFetcher.h"
#include "support/FakeHttpServer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using zd::ProductImageFetcher;
using zd::test::FakeHttpServer;
using zd::test::FakeResponse;

TEST(ProductImageFetcher, RefusesBodiesOverTheCapAndStalledServers)
{
    FakeHttpServer server;
    FakeResponse big;
    // 5000 bytes against a cap of 1000, so the body is refused partway through.
    big.body = QByteArray(5000, 'x');
    server.reply("GET", "/big", big);
    FakeResponse stalled = FakeResponse::text("late");
    // A 3 s stall against a 200 ms timeout.
    stalled.stallBefore = 3s;
    server.reply("GET", "/stalled", stalled);

    ProductImageFetcher::Limits limits;
    limits.maxBytes = 1000;
    limits.timeout = 200ms;
    const ProductImageFetcher fetcher(limits);
    const zd::FetchedImage tooBig = fetcher.fetch(server.url(QStringLiteral("/big")));
    EXPECT_FALSE(tooBig.usable());
    // Only the start of the problem is fixed; text after it is free to vary.
    EXPECT_TRUE(tooBig.problem.startsWith(QStringLiteral("download failed: The response is larger than 1000 bytes")))
        << tooBig.problem.toStdString();
    const zd::FetchedImage late = fetcher.fetch(server.url(QStringLiteral("/stalled")));
    EXPECT_TRUE(late.problem.startsWith(QStringLiteral("download failed: The request timed out")))
        << late.problem.toStdString();
}

TEST(ProductImageFetcher, AStopEndsTheDownloadAtOnce)
{
    FakeHttpServer server;
    FakeResponse stalled = FakeResponse::text("late");
    // The stall is long enough that the test would hang visibly if the stop did not end the wait.
    stalled.stallBefore = 10s;
    server.reply("GET", "/stalled", stalled);
    std::stop_source stop;
    // The stopper waits until the server has the request, so the stop lands while the download is
    // in flight and not before it starts.
    std::thread stopper([&] {
        EXPECT_TRUE(server.waitForRequests(1));
        stop.request_stop();
    });
    // A default fetcher, so the stop token, not a timeout, ends the call.
    EXPECT_THROW(ProductImageFetcher().fetch(server.url(QStringLiteral("/stalled")), stop.get_token()), zd::Cancelled);
    // A joinable std::thread must be joined before it is destroyed, or the program terminates.
    stopper.join();
}

TEST(ProductImageFetcher, DecodesLargePicturesInsideThePixelLimit)
{
    // A fetcher with a small limit decoding first must not leave the decoder too tight for the
    // default one.
    ProductImageFetcher::Limits tight;
    tight.maxPixels = 1'000'000;
    // 40×30 is 1200 pixels, inside the tight limit of 1,000,000, so this decode succeeds.
    ASSERT_TRUE(
        ProductImageFetcher(tight).decode(zd::test::encodePicture(QImage(40, 30, QImage::Format_RGB32))).usable());

    // 38 megapixels: inside the limit, but beyond the decoder's own default allocation cap.
    QImage large(6200, 6200, QImage::Format_RGB32);
    // A new QImage holds uninitialized pixels; filling gives the JPEG encoder defined content.
    large.fill(Qt::white);
    // 6200×6200 is 38,440,000 pixels, so the default pixel limit must be above that for this to
    // decode.
    const zd::FetchedImage decoded = ProductImageFetcher().decode(zd::test::encodePicture(large, "JPEG"));
    ASSERT_TRUE(decoded.usable()) << decoded.problem.toStdString();
    EXPECT_EQ(decoded.image.size(), QSize(6200, 6200));

    ProductImageFetcher::Limits small;
    small.maxPixels = 1000;
    const zd::FetchedImage refused =
        ProductImageFetcher(small).decode(zd::test::encodePicture(QImage(40, 30, QImage::Format_RGB32)));
    // The same 1200-pixel picture exceeds a limit of 1000, and the message names both sizes.
    EXPECT_EQ(refused.problem, QStringLiteral("picture too large: 40x30 pixels (limit 1000)"));
}
