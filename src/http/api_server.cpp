#include "http/api_server.h"

#include <QDateTime>
#include <QLocale>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

#include "http/http_request_reader.h"
#include "http/traffic_stream.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace qvs {

namespace {

// What a connection takes from the socket at a time, and what it lets Qt buffer for it: a body
// over the limit is never read whole.
constexpr qint64 ReadChunk = 64 * 1024;
// Answers a client has not read yet; past this the connection reads no further requests.
constexpr qint64 MaxBacklog = 1024 * 1024;
// A refused request's connection is held this long at most to let its answer reach the client.
constexpr int LingerMs = 2000;
// How often an event stream looks for new exchanges, and sends a comment when there are none.
constexpr int StreamTickMs = 100;
constexpr int StreamKeepAliveMs = 15000;
// Events a stream's reader has not taken yet; past this it skips to the newest and is told so.
constexpr qint64 StreamBacklog = 256 * 1024;

QByteArray Reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 403:
            return "Forbidden";
        case 413:
            return "Content Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Content";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

QByteArray ErrorBody(const QByteArray& message) { return R"({"error":")" + message + R"("})"; }

// RFC 9110's IMF-fixdate, in English whatever the locale.
QByteArray HttpDate() {
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

enum class TConnectionHeader { None, Close, KeepAlive };

QByteArray Serialize(const TApiResponse& response, bool withBody, TConnectionHeader connection) {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' + Reason(response.Status) + "\r\n";
    out += "Date: " + HttpDate() + "\r\n";
    out += "Content-Type: " + response.ContentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.Body.size()) + "\r\n";
    if (!response.Allow.isEmpty()) out += "Allow: " + response.Allow + "\r\n";
    out += response.Headers;
    if (response.Status == 401) out += "WWW-Authenticate: Bearer\r\n";
    if (connection == TConnectionHeader::Close) out += "Connection: close\r\n";
    // An HTTP/1.0 client closes unless told the connection stays.
    if (connection == TConnectionHeader::KeepAlive) out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (withBody) out += response.Body;
    return out;
}

}  // namespace

// One client's connection: reads requests one after another, answers each before the next.
class TApiConnection : public QObject {
public:
    TApiConnection(QTcpSocket* socket, TApiServer& server)
        : QObject(&server), socket_(socket), server_(server) {
        socket_->setParent(this);
        socket_->setReadBufferSize(ReadChunk);
        timer_.setSingleShot(true);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { Pump(); });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] { Written(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { Close(); });
        connect(&timer_, &QTimer::timeout, this, [this] { TimedOut(); });
        trusted_ = !server_.router_.HasToken();
        timer_.start(trusted_ ? server_.limits_.HeaderTimeoutMs
                              : std::min(server_.limits_.HeaderTimeoutMs, server_.limits_.TokenTimeoutMs));
        Pump();
    }

    bool IsTrusted() const { return trusted_; }

    // Ends the connection at once.
    void Close() {
        if (closed_) return;
        closed_ = true;
        timer_.stop();
        socket_->abort();
        server_.Closed(this);
        deleteLater();
    }

private:
    void Pump() {
        while (!closed_ && !closing_ && !stream_) {
            switch (reader_.State()) {
                case THttpRequestReader::TState::Admitting:
                    Admit();
                    continue;
                case THttpRequestReader::TState::Done:
                    Answer();
                    continue;
                case THttpRequestReader::TState::Failed:
                    Refuse({reader_.ErrorStatus(), ErrorBody(reader_.ErrorMessage()), {}});
                    return;
                case THttpRequestReader::TState::Head:
                case THttpRequestReader::TState::Body:
                    break;
            }
            if (socket_->bytesToWrite() > MaxBacklog) return;  // Written() goes on
            if (pending_.isEmpty()) {
                pending_ = socket_->read(ReadChunk);
                if (pending_.isEmpty()) return;
            }
            const bool started = reader_.Started();
            const qsizetype used = reader_.Feed(pending_.constData(), pending_.size());
            pending_.remove(0, used);
            if (reader_.State() == THttpRequestReader::TState::Body && used > 0) {
                timer_.start(server_.limits_.BodyTimeoutMs);  // a body must keep flowing
            } else if (!started && reader_.Started() && answered_ > 0) {
                timer_.start(server_.limits_.HeaderTimeoutMs);
            }
        }
        // Nothing more is read from a stream's client or one being closed: what it sends is dropped.
        if ((closing_ || stream_) && socket_->bytesAvailable() > 0) socket_->skip(socket_->bytesAvailable());
    }

    TApiRequest Request() const {
        const THttpHead& head = reader_.Head();
        TApiRequest r;
        r.Method = head.Method;
        const qsizetype q = head.Target.indexOf('?');
        r.Path = QUrl::fromPercentEncoding(q < 0 ? head.Target : head.Target.left(q));
        if (q >= 0) r.Query = QUrlQuery(QString::fromUtf8(head.Target.mid(q + 1)));
        r.Authorization = head.Value("authorization");
        r.Host = head.Host();
        r.Origin = head.Value("origin");
        r.ContentType = head.Value("content-type");
        return r;
    }

    // The token and the declared length are checked before a byte of the body is read.
    void Admit() {
        const THttpHead& head = reader_.Head();
        const TApiRequest r = Request();
        const auto length =
            head.Chunked ? std::nullopt : std::optional<qint64>(head.ContentLength.value_or(0));
        if (auto refusal = server_.router_.Refusal(r, length)) return Refuse(*refusal);
        if (!trusted_) {
            trusted_ = true;
            server_.Trusted(this);
        }
        reader_.ReadBody(server_.router_.BodyLimit(r.Method, r.Path));
        if (reader_.State() == THttpRequestReader::TState::Body) {
            if (head.ExpectContinue && head.Minor == 1) socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
            timer_.start(server_.limits_.BodyTimeoutMs);
        }
    }

    void Answer() {
        TApiRequest r = Request();
        r.Body = reader_.Body();
        const TApiResponse response = server_.router_.Handle(r);
        if (response.Stream && response.Status == 200 && r.Method != "HEAD") {
            return StartStream(response.StreamAfter);
        }
        const bool keep = reader_.Head().KeepAlive;
        const TConnectionHeader connection = !keep                      ? TConnectionHeader::Close
                                             : reader_.Head().Minor == 0 ? TConnectionHeader::KeepAlive
                                                                         : TConnectionHeader::None;
        socket_->write(Serialize(response, reader_.Head().Method != "HEAD", connection));
        ++answered_;
        reader_.Reset();
        if (!keep) return Linger();
        timer_.start(server_.limits_.IdleTimeoutMs);
    }

    // The connection carries the traffic's events from now on, until the client goes.
    void StartStream(std::optional<std::uint64_t> after) {
        timer_.stop();
        reader_.Reset();
        stream_ = std::make_unique<TTrafficStream>(server_.router_.Backend(), after);
        // Every answer carries its date, the stream's head too.
        QByteArray head = TTrafficStream::Head();
        head.insert(head.indexOf("\r\n") + 2, "Date: " + HttpDate() + "\r\n");
        socket_->write(head);
        connect(&streamTimer_, &QTimer::timeout, this, [this] { StreamTick(); });
        streamTimer_.start(StreamTickMs);
        StreamTick();
    }

    void StreamTick() {
        if (closed_) return;
        if (socket_->bytesToWrite() > StreamBacklog) {
            stream_->SkipToNewest();
            return;
        }
        const QByteArray events = stream_->Next();
        if (!events.isEmpty()) {
            socket_->write(events);
            quiet_.restart();
        } else if (!quiet_.isValid() || quiet_.hasExpired(StreamKeepAliveMs)) {
            socket_->write(TTrafficStream::KeepAlive());
            quiet_.restart();
        }
    }

    // Answers and closes without reading the rest of the request.
    void Refuse(const TApiResponse& response) {
        const bool head =
            reader_.State() != THttpRequestReader::TState::Head && reader_.Head().Method == "HEAD";
        socket_->write(Serialize(response, !head, TConnectionHeader::Close));
        Linger();
    }

    // Once the answer is out, the sending side is shut and whatever the client still sends is
    // dropped unread, so its kernel does not reset the connection before the answer is read.
    void Linger() {
        closing_ = true;
        pending_.clear();
        timer_.start(std::min(LingerMs, std::max(1, server_.limits_.IdleTimeoutMs)));
        Written();
    }

    void Written() {
        if (closed_ || stream_) return;
        if (closing_) {
            if (socket_->bytesToWrite() == 0 && !shut_) {
                socket_->flush();
#ifdef _WIN32
                ::shutdown(static_cast<SOCKET>(socket_->socketDescriptor()), SD_SEND);
#else
                ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
#endif
                shut_ = true;
            }
            if (socket_->bytesAvailable() > 0) socket_->skip(socket_->bytesAvailable());
            return;
        }
        // A client reading a long answer is not idle.
        if (reader_.State() == THttpRequestReader::TState::Head && !reader_.Started()) {
            timer_.start(server_.limits_.IdleTimeoutMs);
        }
        if (socket_->bytesToWrite() <= MaxBacklog) Pump();
    }

    void TimedOut() {
        if (closing_ || !reader_.Started()) return Close();
        Refuse({408, ErrorBody("the request did not arrive in time"), {}});
    }

    QTcpSocket* socket_;
    TApiServer& server_;
    QTimer timer_;
    THttpRequestReader reader_;
    QByteArray pending_;  // read from the socket, not yet taken by the reader
    std::unique_ptr<TTrafficStream> stream_;
    QTimer streamTimer_;
    QElapsedTimer quiet_;  // since the stream last sent anything
    int answered_ = 0;
    bool closing_ = false;
    bool shut_ = false;
    bool closed_ = false;
    bool trusted_ = true;  // has shown the token, or none is needed
};

TApiServer::TApiServer(TApiBackend& backend, std::string token, TApiLimits limits, QObject* parent)
    : QObject(parent), router_(backend, std::move(token)), limits_(limits) {
    connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
    // Out of descriptors: Qt pauses accepting; try again shortly instead of spinning or stopping.
    connect(&server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        server_.pauseAccepting();
        QTimer::singleShot(100, this, [this] { server_.resumeAccepting(); });
    });
}

TApiServer::~TApiServer() {
    const auto open = connections_;
    connections_.clear();
    qDeleteAll(open);
}

std::string TApiServer::Listen(const TApiListen& listen) {
    // A burst of clients waits in the kernel's queue to be taken (or refused) at once, rather than
    // having its handshakes dropped and retried seconds later.
    server_.setListenBacklogSize(256);
    if (!server_.listen(listen.Host, listen.Port)) {
        const QString host = listen.Host.protocol() == QAbstractSocket::IPv6Protocol
                                 ? '[' + listen.Host.toString() + ']'
                                 : listen.Host.toString();
        return "cannot listen on " + host.toStdString() + ":" + std::to_string(listen.Port) + " (" +
               server_.errorString().toStdString() + ")";
    }
    return {};
}

int TApiServer::UntrustedShare() const { return std::max(1, limits_.MaxConnections / 4); }

void TApiServer::Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Connections that have not shown the token give way to a new one, oldest first, so clients
        // without it can never hold the places an authorised client needs.
        while (!untrusted_.isEmpty() &&
               (untrusted_.size() >= UntrustedShare() || connections_.size() >= limits_.MaxConnections)) {
            untrusted_.first()->Close();
        }
        if (connections_.size() >= limits_.MaxConnections) {
            const TApiResponse busy{503, ErrorBody("too many connections"), {}};
            socket->write(Serialize(busy, true, TConnectionHeader::Close));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(LingerMs, socket, [socket] { socket->abort(); });
            continue;
        }
        auto* connection = new TApiConnection(socket, *this);
        connections_.insert(connection);
        if (!connection->IsTrusted()) untrusted_.append(connection);
    }
}

void TApiServer::Closed(TApiConnection* connection) {
    connections_.remove(connection);
    untrusted_.removeOne(connection);
}

void TApiServer::Trusted(TApiConnection* connection) { untrusted_.removeOne(connection); }

}  // namespace qvs
