// The HTTP server over real sockets, with a backend that answers from a table: what a client gets,
// and what a client that sends too little, too slowly or too much can make the server hold.

#include "http/api_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QThread>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "http/stub_backend.h"

namespace qvs::test {
namespace {

using namespace std::chrono_literals;

// Only guards against a hang; nothing here depends on how fast the server is.
constexpr auto Patience = 10s;

// The server on its own thread's event loop, as the program runs it on the main thread's.
class TServerThread : public QThread {
public:
    TServerThread(std::string token, TApiLimits limits) : token_(std::move(token)), limits_(limits) {}
    // quit() ends the event loop started by exec() in run(), and wait() blocks until run()
    // returns. The server therefore goes out of scope on its own thread before this object is
    // gone.
    ~TServerThread() override {
        quit();
        wait();
    }
    // Blocks until run() has called Listen and published the port, so a client may connect as soon
    // as this returns.
    quint16 Start() {
        start();
        return port_.get_future().get();
    }
    // The lambda is queued to the server thread's event loop, so the count is read on the thread
    // that owns the server. The caller blocks on the promise until it has run. This needs Start
    // first, since server_ is null until run() sets it.
    int Connections() {
        std::promise<int> n;
        QMetaObject::invokeMethod(
            server_, [&] { n.set_value(server_->Connections()); }, Qt::QueuedConnection);
        return n.get_future().get();
    }
    // Public so that a test can read what the server handed to the backend, as with imported after
    // an upload.
    TStubBackend backend;

protected:
    // The server is a local of run(), so it lives exactly as long as exec() runs. server_ points
    // at it for Connections() in the meantime.
    void run() override {
        TApiServer server(backend, token_, limits_);
        server_ = &server;
        TApiListen listen;
        // Port 0 lets the system choose a free port, which Port() reports after Listen.
        listen.Port = 0;
        server.Listen(listen);
        port_.set_value(server.Port());
        exec();
    }

private:
    std::string token_;
    TApiLimits limits_;
    TApiServer* server_ = nullptr;
    std::promise<quint16> port_;
};

// A blocking client socket.
class TClient {
public:
    // Connects to loopback on a blocking socket. A failed connect is kept in connected_ rather
    // than thrown, so a test checks Connected().
    explicit TClient(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~TClient() { ::close(fd_); }
    bool Connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a connection the server has closed into a failed send instead
    // of a SIGPIPE that would end the test process. This is true only if every byte went in one
    // call.
    bool Send(const QByteArray& bytes) {
        return ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) ==
               bytes.size();
    }
    // What arrives until the server closes or the text holds want.
    QByteArray Receive(const QByteArray& want = {}) {
        const auto end = std::chrono::steady_clock::now() + Patience;
        QByteArray got;
        while (std::chrono::steady_clock::now() < end) {
            // want is checked before waiting, so text already received ends the call at once. With
            // an empty want, only a close or Patience ends it, so Receive() on a connection the
            // server keeps open takes the full ten seconds.
            if (!want.isEmpty() && got.contains(want)) break;
            pollfd p{fd_, POLLIN, 0};
            // A 100 ms poll lets the deadline be checked often. A time-out or a failed poll just
            // loops again.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative count a failed read. Both count as the
            // server having closed.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(buffer, n);
        }
        return got;
    }
    bool Closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

// Counts this process's open descriptors through the Linux proc filesystem. The iterator's own
// descriptor is counted the same way on every call, so only differences between calls matter.
int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Short bounds, so that every case is over in a second or two.
TApiLimits ShortLimits() { return {1000, 1000, 500, 4}; }

class ApiServer : public ::testing::Test {
protected:
    // QCoreApplication keeps references to argc and argv, so they are static and outlive it. It is
    // created only when none exists, and is never deleted, so later suites in the same binary
    // reuse it.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "api_server_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};

TEST_F(ApiServer, AnswersKeepAliveHeadPipelinedAndCsv) {
    TServerThread server("", {});
    const quint16 port = server.Start();
    TClient c(port);
    ASSERT_TRUE(c.Connected());
    // Two requests in one write, then a HEAD and the CSV on the same connection.
    ASSERT_TRUE(c.Send("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /api/v1/modules HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Both pipelined answers come back in order in one read; the wait ends at the tail of the
    // second, the module list.
    const QByteArray two = c.Receive("\"type\":1}]");
    EXPECT_TRUE(two.startsWith("HTTP/1.1 200 OK\r\n")) << two.toStdString();
    EXPECT_TRUE(two.contains(R"({"connected":true})"));
    EXPECT_TRUE(two.contains("Content-Type: application/json\r\n"));
    ASSERT_TRUE(c.Send("HEAD /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // 18 is the length of {"connected":true}. HEAD reports the GET body's length while sending no
    // body.
    const QByteArray head = c.Receive("Content-Length: 18\r\n\r\n");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK")) << head.toStdString();
    ASSERT_TRUE(c.Send("GET /api/v1/modules/1/values.csv HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const QByteArray csv = c.Receive("panel,index,value\n");
    EXPECT_TRUE(csv.contains("Content-Type: text/csv; charset=utf-8\r\n")) << csv.toStdString();
    // If HEAD had sent a body, it would arrive ahead of the CSV answer and show up in this read.
    EXPECT_FALSE(csv.contains("{\"connected\"")) << "HEAD's answer has no body";
}

// The event stream holds its connection past the idle time and leaves the event loop free.
TEST_F(ApiServer, EventStreamStaysOpenAndOthersAreStillAnswered) {
    TServerThread server("", ShortLimits());
    const quint16 port = server.Start();
    TClient stream(port);
    // The status request after the stream request is never answered here. Only the stream's head
    // is checked.
    ASSERT_TRUE(stream.Send("GET /api/v1/traffic/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                            "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Waits for the stream's first field after the head, which ends with a blank line.
    const QByteArray head = stream.Receive("retry: 2000\n\n");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\nDate: ")) << head.toStdString();
    EXPECT_TRUE(head.contains("\r\nContent-Type: text/event-stream")) << head.toStdString();
    EXPECT_FALSE(head.contains("Content-Length"));
    std::this_thread::sleep_for(1500ms);  // past the idle and header time-outs
    // One means the stream connection outlived the short time-outs in ShortLimits.
    EXPECT_EQ(server.Connections(), 1);

    TClient other(port);
    // Connection: close makes the server close after answering, so Receive() returns then instead
    // of waiting out Patience.
    ASSERT_TRUE(other.Send("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    EXPECT_TRUE(other.Receive().startsWith("HTTP/1.1 200 OK"));
}

struct TRefusal {
    const char* name;
    const char* head;
    int status;
};

TEST_F(ApiServer, RefusesBeforeReadingTheBody) {
    TServerThread server("s3cret", ShortLimits());
    const quint16 port = server.Start();
    const TRefusal rows[] = {
        {"wrong_token",
         "PUT /api/v1/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer no\r\nContent-Length: 268435456\r\n\r\n", 401},
        {"declared_over_limit",
         "PUT /api/v1/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\nContent-Type: application/json\r\nContent-Length: 65537\r\n\r\n", 413},
        {"file_route_over_1MiB",
         "PUT /api/v1/kiln/run HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\nContent-Length: 1048577\r\n\r\n",
         413},
        {"doubled_length", "PUT /api/v1/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n",
         400},
        {"unknown_version", "GET /api/v1/status HTTP/1.7\r\nHost: 127.0.0.1\r\n\r\n", 400},
    };
    // Each row gets a fresh connection and never sends a body. An answer at all shows the refusal
    // came from the head alone. Receive() without want returns only on close, which Closed() then
    // confirms.
    for (const auto& row : rows) {
        TClient c(port);
        ASSERT_TRUE(c.Send(row.head)) << row.name;
        const QByteArray answer = c.Receive();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray::number(row.status)))
            << row.name << ": " << answer.toStdString();
        EXPECT_TRUE(answer.contains("Connection: close")) << row.name;
        EXPECT_TRUE(c.Closed()) << row.name;
    }
}

TEST_F(ApiServer, FileRoutesTakeAMebibyteInChunksAndNoMore) {
    TServerThread server("", ShortLimits());
    const quint16 port = server.Start();
    const QByteArray chunk = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, 'x') + "\r\n";
    auto send = [&](int chunks) {
        TClient c(port);
        c.Send("PUT /api/v1/modules/1/values.csv HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (int i = 0; i < chunks; ++i) c.Send(chunk);
        c.Send("0\r\n\r\n");
        // Waits only for the end of the answer's head. The status line is all that is checked.
        return c.Receive("\r\n\r\n");
    };
    EXPECT_TRUE(send(16).startsWith("HTTP/1.1 200"));
    EXPECT_EQ(server.backend.imported, 1024u * 1024u);
    // Sends after the server has refused may fail; their results are not checked, only the status.
    EXPECT_TRUE(send(17).startsWith("HTTP/1.1 413"));
}

TEST_F(ApiServer, ExpectContinueIsAnsweredOnceAdmitted) {
    TServerThread server("", ShortLimits());
    TClient c(server.Start());
    c.Send("PUT /api/v1/modules/1/values.csv HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    // The exact match shows the interim answer comes alone, before any body is sent.
    EXPECT_EQ(c.Receive("100 Continue\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    // Three bytes, matching the declared Content-Length of 3.
    c.Send("a,b");
    EXPECT_TRUE(c.Receive("\r\n\r\n").startsWith("HTTP/1.1 200"));
}

// One connection over the limit is refused at once, and a place that comes free is taken again.
TEST_F(ApiServer, ConnectionsOverTheLimitAreRefusedAtOnce) {
    TApiLimits limits;
    limits.MaxConnections = 4;
    TServerThread server("", limits);
    const quint16 port = server.Start();
    std::vector<std::unique_ptr<TClient>> held;
    for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<TClient>(port));
    // connect() succeeds once the kernel queues the connection, before the server counts it. So
    // this polls for up to 100 × 20 ms.
    for (int i = 0; i < 100 && server.Connections() < 4; ++i) QThread::msleep(20);
    ASSERT_EQ(server.Connections(), 4);
    for (int i = 0; i < 3; ++i) {
        TClient extra(port);
        // The extra client sends nothing; the 503 and the close arrive unasked.
        const QByteArray busy = extra.Receive();
        EXPECT_TRUE(busy.startsWith("HTTP/1.1 503")) << busy.toStdString();
        EXPECT_TRUE(extra.Closed());
    }
    // Destroying the last client closes its socket. The loop waits until the server counts three,
    // or the next client could race the close and get a 503.
    held.pop_back();
    for (int i = 0; i < 100 && server.Connections() > 3; ++i) QThread::msleep(20);
    TClient next(port);
    next.Send("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(next.Receive("{\"connected\":true}").startsWith("HTTP/1.1 200"));
}

// With a token, connections that have not shown it hold a quarter of the places together and give
// way to newer ones; one that has shown it is never pushed out by them.
TEST_F(ApiServer, ClientsWithoutTheTokenCannotCrowdOutOneWithIt) {
    // A quarter of eight places is two, so the token holder plus two without it leaves at most
    // three.
    TServerThread server("s3cret", {10000, 10000, 10000, 8});
    const quint16 port = server.Start();
    const QByteArray get = "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n\r\n";
    TClient kept(port);
    kept.Send(get);
    ASSERT_TRUE(kept.Receive("{\"connected\":true}").startsWith("HTTP/1.1 200"));

    std::vector<std::unique_ptr<TClient>> idle;
    // Seventy clients connect and never send. The server must close older ones as newer arrive,
    // never the one that showed the token.
    for (int i = 0; i < 70; ++i) idle.push_back(std::make_unique<TClient>(port));
    for (int i = 0; i < 100 && server.Connections() > 3; ++i) QThread::msleep(20);
    EXPECT_LE(server.Connections(), 3) << "one with the token and two without";

    for (int i = 0; i < 10; ++i) {
        TClient fresh(port);
        fresh.Send(get);
        const QByteArray answer = fresh.Receive("{\"connected\":true}");
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << i << ": " << answer.toStdString();
        // Another idle client is added each round, so the fresh clients are served while pressure
        // keeps growing.
        idle.push_back(std::make_unique<TClient>(port));
    }
    kept.Send(get);
    EXPECT_TRUE(kept.Receive("{\"connected\":true}").startsWith("HTTP/1.1 200")) << "the kept connection lives";
    EXPECT_FALSE(kept.Closed());
}

TEST_F(ApiServer, ConnectionWithoutTheTokenHasAShortTime) {
    // TokenTimeoutMs is set alone on top of long limits, so only it can close the silent
    // connection early.
    TApiLimits limits{10000, 10000, 10000, 8};
    limits.TokenTimeoutMs = 200;
    TServerThread server("s3cret", limits);
    TClient silent(server.Start());
    const auto start = std::chrono::steady_clock::now();
    // Empty means the connection was closed without any answer.
    EXPECT_EQ(silent.Receive(), "");
    EXPECT_TRUE(silent.Closed());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "closed long before the head's own time";
}

// RFC 9110 and 9112: every answer is dated, an HTTP/1.0 client is told its connection is kept, and
// a target in absolute form is taken.
TEST_F(ApiServer, AnswersAreDatedAndKeepAliveIsSaid) {
    TServerThread server("", ShortLimits());
    TClient c(server.Start());
    // HTTP/1.0 without Host is accepted. The keep-alive request must be echoed because 1.0 does
    // not keep connections by default.
    c.Send("GET /api/v1/status HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const QByteArray first = c.Receive("{\"connected\":true}");
    EXPECT_TRUE(first.startsWith("HTTP/1.1 200")) << first.toStdString();
    EXPECT_TRUE(first.contains("\r\nConnection: keep-alive\r\n")) << first.toStdString();
    const qsizetype date = first.indexOf("\r\nDate: ");
    ASSERT_GE(date, 0) << first.toStdString();
    // 8 is the length of CRLF plus "Date: ", and 29 the length of a date such as "Sun, 06 Nov 1994
    // 08:49:37 GMT".
    const QByteArray value = first.mid(date + 8, 29);
    const QDateTime when =
        QLocale::c().toDateTime(QString::fromLatin1(value), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    EXPECT_TRUE(when.isValid()) << value.toStdString();
    // The parsed fields are rebuilt as UTC before comparing. A date written in local time would
    // then be off by the zone offset and fail outside the 120 s margin.
    EXPECT_LT(std::abs(QDateTime(when.date(), when.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc())), 120)
        << "the time in UTC: " << value.toStdString();

    c.Send("GET http://127.0.0.1/api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray second = c.Receive("{\"connected\":true}");
    EXPECT_TRUE(second.startsWith("HTTP/1.1 200")) << second.toStdString();
    EXPECT_FALSE(second.contains("Connection:")) << "HTTP/1.1 keeps it without saying";

    // HTTP/1.1 without Host; the refusal closes the connection, which ends Receive().
    c.Send("GET /api/v1/status HTTP/1.1\r\n\r\n");
    const QByteArray third = c.Receive();
    EXPECT_TRUE(third.startsWith("HTTP/1.1 400")) << third.toStdString();
    EXPECT_TRUE(third.contains("\r\nDate: ")) << "refusals are dated too";
}

// Clients that send nothing, stop halfway or keep a connection are closed; the connections and
// descriptors they held are given back.
TEST_F(ApiServer, SlowAndIdleClientsAreClosedAndTheirDescriptorsReturned) {
    TServerThread server("", ShortLimits());
    const quint16 port = server.Start();
    {
        // The baseline is taken after one request has been served and its connection closed. Only
        // what the rounds leave behind can then change the count.
        TClient warm(port);
        warm.Send("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        warm.Receive();
    }
    // The server's side of a connection is a descriptor of this process too.
    for (int i = 0; i < 100 && server.Connections() > 0; ++i) QThread::msleep(20);
    const int descriptors = OpenDescriptors();

    // Two rounds, each starting from zero connections, so a descriptor lost per round would show
    // as a difference.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100 && server.Connections() > 0; ++i) QThread::msleep(20);
        TClient silent(port), halfHead(port), halfBody(port), idle(port);
        halfHead.Send("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nHo");
        halfBody.Send("PUT /api/v1/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n{\"en");
        idle.Send("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // The idle client is answered, then kept open until the idle time closes it.
        EXPECT_TRUE(idle.Receive("{\"connected\":true}").startsWith("HTTP/1.1 200"));

        EXPECT_EQ(silent.Receive(), "") << "closed without a word";
        EXPECT_TRUE(silent.Closed());
        // halfHead stopped inside a header line; halfBody sent 4 of 10 declared body bytes. Both
        // get 408 when their time runs out.
        EXPECT_TRUE(halfHead.Receive().startsWith("HTTP/1.1 408"));
        EXPECT_TRUE(halfBody.Receive().startsWith("HTTP/1.1 408"));
        idle.Receive();
        EXPECT_TRUE(idle.Closed());
    }
    for (int i = 0; i < 100 && server.Connections() > 0; ++i) QThread::msleep(20);
    EXPECT_EQ(server.Connections(), 0);
    // Closing on the server side can lag behind the count, so this polls instead of checking once.
    for (int i = 0; i < 100 && OpenDescriptors() > descriptors; ++i) QThread::msleep(20);
    EXPECT_EQ(OpenDescriptors(), descriptors);

    TClient after(port);
    after.Send("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(after.Receive("{\"connected\":true}").startsWith("HTTP/1.1 200"));
}

}  // namespace
}  // namespace qvs::test
