// The web page's routes and the traffic's event stream, without a socket.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <deque>

#include "http/api_router.h"
#include "http/stub_backend.h"
#include "http/traffic_stream.h"
#include "http/web_page.h"

namespace qvs::test {
namespace {

// Keeps exchanges by sequence number, as the session does: old ones go, numbers may skip.
class TTrafficBackend : public TStubBackend {
public:
    // Sequence numbers kept in rising order. Gaps stand for exchanges the session never kept, and
    // numbers removed from the front stand for old ones dropped.
    std::deque<std::uint64_t> kept;

    // Returns, oldest first, up to limit exchanges numbered above after, each as an object with
    // seq and result. With 1..3 kept, Traffic(0, 2) gives seqs 1 and 2.
    QJsonArray Traffic(std::uint64_t after, int limit) override {
        QJsonArray out;
        for (std::uint64_t seq : kept) {
            if (seq > after && out.size() < limit) {
                out.append(QJsonObject{{"seq", static_cast<qint64>(seq)}, {"result", 0}});
            }
        }
        return out;
    }
    // Zero means that nothing is kept yet.
    std::uint64_t TrafficNewest() override { return kept.empty() ? 0 : kept.back(); }
    // Appends from through to inclusive. Callers must keep the numbers rising, because Traffic and
    // TrafficNewest rely on that order.
    void Add(std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t s = from; s <= to; ++s) kept.push_back(s);
    }
};

// authorization is the raw header value, such as "Bearer secret"; it stays empty by default, so
// the request carries no token.
TApiRequest Get(const char* path, const char* query = "", const QByteArray& authorization = {}) {
    TApiRequest r;
    r.Method = "GET";
    r.Path = QString::fromLatin1(path);
    r.Query = QUrlQuery(QString::fromLatin1(query));
    r.Authorization = authorization;
    return r;
}

// The router requires the token "secret". The page and its /ui/ assets answer without it, while
// API paths answer 401.
TEST(WebPage, IsServedWithoutTheTokenButTheDataIsNot) {
    TStubBackend backend;
    const TApiRouter router(backend, "secret");
    for (const char* path : {"/", "/ui", "/ui/"}) {
        const TApiResponse page = router.Handle(Get(path));
        EXPECT_EQ(page.Status, 200) << path;
        EXPECT_TRUE(page.ContentType.startsWith("text/html")) << path;
        EXPECT_TRUE(page.Body.contains("/ui/app.js")) << path;
        EXPECT_TRUE(page.Headers.contains("Content-Security-Policy: default-src 'none'")) << path;
    }
    EXPECT_EQ(router.Handle(Get("/ui/app.js")).ContentType, "text/javascript; charset=utf-8");
    EXPECT_EQ(router.Handle(Get("/ui/app.css")).ContentType, "text/css; charset=utf-8");
    // An unknown file under /ui/ is 404 rather than 401, so /ui/ paths stay outside the token
    // check even when nothing is there.
    EXPECT_EQ(router.Handle(Get("/ui/nothing.js")).Status, 404);
    EXPECT_EQ(router.Handle(Get("/api/v1/status")).Status, 401);
    EXPECT_EQ(router.Handle(Get("/api/v1/traffic/stream")).Status, 401);
    EXPECT_EQ(router.Handle(Get("/index.html")).Status, 401);  // not the page: the API's rule

    // A POST to the page is refused with 405, and Allow names GET and HEAD.
    TApiRequest post = Get("/ui/");
    post.Method = "POST";
    const TApiResponse refused = router.Handle(post);
    EXPECT_EQ(refused.Status, 405);
    EXPECT_EQ(refused.Allow, "GET, HEAD");
}

// With the token, the route answers 200 with Stream set. StreamAfter is empty without after and 41
// with after=41; a negative after gives 422 and no stream.
TEST(TrafficStreamRoute, StartsAStreamOnlyForAGoodQuery) {
    TStubBackend backend;
    const TApiRouter router(backend, "secret");
    const TApiResponse fromNewest = router.Handle(Get("/api/v1/traffic/stream", "", "Bearer secret"));
    EXPECT_EQ(fromNewest.Status, 200);
    EXPECT_TRUE(fromNewest.Stream);
    EXPECT_FALSE(fromNewest.StreamAfter.has_value());

    const TApiResponse after = router.Handle(Get("/api/v1/traffic/stream", "after=41", "Bearer secret"));
    ASSERT_TRUE(after.Stream);
    EXPECT_EQ(after.StreamAfter, 41u);

    const TApiResponse bad = router.Handle(Get("/api/v1/traffic/stream", "after=-1", "Bearer secret"));
    EXPECT_EQ(bad.Status, 422);
    EXPECT_FALSE(bad.Stream);
}

// The reader starts after 0. The first Next opens with a retry field and holds all three
// exchanges, each as event, id and data lines. With nothing new, Next is empty, and a later
// exchange comes alone without the retry line.
TEST(TrafficStream, SendsEachExchangeOnceWithItsSequenceNumber) {
    TTrafficBackend backend;
    backend.Add(1, 3);
    TTrafficStream stream(backend, 0);
    const QByteArray first = stream.Next();
    EXPECT_TRUE(first.startsWith("retry: "));
    EXPECT_EQ(first.count("event: exchange\n"), 3);
    // QJsonObject keeps its keys sorted, so result comes before seq in the data.
    EXPECT_TRUE(first.contains("id: 3\ndata: {\"result\":0,\"seq\":3}\n\n"));
    EXPECT_TRUE(stream.Next().isEmpty());
    backend.Add(4, 4);
    EXPECT_EQ(stream.Next(), "event: exchange\nid: 4\ndata: {\"result\":0,\"seq\":4}\n\n");
    EXPECT_EQ(stream.Dropped(), 0u);
}

// With no start position, the reader gets only the newest Backlog exchanges. With Backlog + 50
// kept, ids 51 to Backlog + 50 are sent and 50 is not.
TEST(TrafficStream, ANewReaderGetsTheNewestFew) {
    TTrafficBackend backend;
    backend.Add(1, TTrafficStream::Backlog + 50);
    TTrafficStream stream(backend, std::nullopt);
    const QByteArray events = stream.Next();
    EXPECT_EQ(events.count("event: exchange\n"), static_cast<qsizetype>(TTrafficStream::Backlog));
    EXPECT_TRUE(events.contains("id: 51\n"));
    EXPECT_FALSE(events.contains("id: 50\n"));
    EXPECT_FALSE(events.contains("event: dropped"));  // what came before the reader is not lost to it
}

// What the reader will never get is counted and told, whichever way it was lost.
TEST(TrafficStream, CountsAndReportsWhatTheReaderMisses) {
    TTrafficBackend backend;
    backend.Add(1, 2);
    TTrafficStream stream(backend, 0);
    stream.Next();

    // The last number sent was 2 and the next kept is 6, so 3, 4 and 5 are lost and the batch ends
    // with a dropped event of 3.
    backend.Add(6, 7);  // 3..5 never reached the kept traffic
    EXPECT_TRUE(stream.Next().endsWith("event: dropped\ndata: {\"dropped\":3}\n\n"));

    // After 7 is sent, 8 to 20 are kept. Skipping to the newest loses those 13 as well, and with
    // the earlier 3 the count reaches 16.
    backend.Add(8, 20);  // the reader fell behind and skips to the newest
    stream.SkipToNewest();
    EXPECT_EQ(stream.Dropped(), 16u);
    // The dropped event carries the running total, 16, not the 13 just skipped. No exchanges
    // follow, because the reader already stands at the newest.
    EXPECT_EQ(stream.Next(), "event: dropped\ndata: {\"dropped\":16}\n\n");
    EXPECT_TRUE(stream.Next().isEmpty());
}

}  // namespace
}  // namespace qvs::test
