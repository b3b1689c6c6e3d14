#pragma once

// The HTTP interface's rules without the socket: one request in, one response out. Checks the
// token, the body size and the path, parses the body into typed values and calls the backend.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "http/api_backend.h"

namespace qvs {

constexpr qsizetype ApiMaxBody = 64 * 1024;
// Run files and value tables may be larger than any JSON body.
constexpr qsizetype ApiMaxFileBody = 1024 * 1024;

struct TApiRequest {
    QByteArray Method;  // "GET", "PUT", ...
    QString Path;       // "/api/v1/modules/1/values"
    QUrlQuery Query;
    QByteArray Authorization;  // the header's value, empty when absent
    QByteArray Host;           // host[:port] the request names, empty when absent (HTTP/1.0)
    QByteArray Origin;         // the Origin header, empty when absent
    QByteArray ContentType;    // the Content-Type header, empty when absent
    QByteArray Body;
};

struct TApiResponse {
    int Status = 200;
    QByteArray Body;
    QByteArray Allow;  // with 405: the methods the path takes
    QByteArray ContentType = "application/json";
    QByteArray Headers{};  // further header lines, each ending in CR LF
    // A 200 with Stream set turns the connection into the traffic's event stream, starting after
    // StreamAfter (none: the newest few).
    bool Stream = false;
    std::optional<std::uint64_t> StreamAfter{};
};

class TApiRouter {
public:
    // An empty token lets every request in (the listener is on the loopback address then).
    TApiRouter(TApiBackend& backend, std::string token);

    // Host names besides IP addresses and "localhost" that requests may name (lower case).
    void SetAllowedHosts(QStringList names) { allowedHosts_ = std::move(names); }
    bool HasToken() const { return !token_.empty(); }
    bool Authorized(const QByteArray& authorization) const;

    TApiResponse Handle(const TApiRequest& request) const;

    // What can be said of a request before its body is read: 401 without the token; 403 for a Host
    // that is not this server (without a token) or a change asked by another site's page; 415 for a
    // JSON route's body of another type; 413 when the declared length (none for a chunked body) is
    // over the path's limit. Nothing when it may go on.
    std::optional<TApiResponse> Refusal(const TApiRequest& head, std::optional<qint64> bodyLength) const;
    // The largest body the method and path take.
    qint64 BodyLimit(const QByteArray& method, const QString& path) const;

    // Every route as method and path below the prefix, "{name}" for a segment taken as a value.
    struct TRouteName {
        QByteArray Method;
        QString Path;  // "/modules/{addr}"
    };
    std::vector<TRouteName> Routes() const;
    TApiBackend& Backend() const { return backend_; }

private:
    // Path segments of a route: a literal, or "{name}" taking one segment.
    struct TRoute {
        QByteArray Method;
        QStringList Pattern;
        std::function<TApiResponse(const TApiRequest&, const QStringList& args)> Handler;
        qint64 BodyLimit = ApiMaxBody;
        bool TakesJson = false;
    };
    // The route for the method and path with its arguments, or the methods the path takes
    // (empty for an unknown path).
    const TRoute* Find(const QByteArray& method, const QString& path, QStringList& args,
                       QByteArray& allowed) const;
    bool HostAllowed(const QByteArray& host) const;

    TApiBackend& backend_;
    std::string token_;
    QStringList allowedHosts_;
    std::vector<TRoute> routes_;
};

// The OpenAPI 3 description served at /api/v1/openapi.json.
QByteArray OpenApiDocument();

}  // namespace qvs
