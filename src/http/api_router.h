#pragma once

// The HTTP interface's rules without the socket: one request in, one response out. Checks the
// token, the body size and the path, parses the body into typed values and calls the backend.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <functional>
#include <vector>

#include "http/api_backend.h"

namespace qvs {

constexpr qsizetype ApiMaxBody = 64 * 1024;

struct TApiRequest {
    QByteArray Method;  // "GET", "PUT", ...
    QString Path;       // "/api/v1/modules/1/values"
    QUrlQuery Query;
    QByteArray Authorization;  // the header's value, empty when absent
    QByteArray Body;
};

struct TApiResponse {
    int Status = 200;
    QByteArray Body;
    QByteArray Allow;  // with 405: the methods the path takes
    QByteArray ContentType = "application/json";
};

class TApiRouter {
public:
    // An empty token lets every request in (the listener is on the loopback address then).
    TApiRouter(TApiBackend& backend, std::string token);

    TApiResponse Handle(const TApiRequest& request) const;

private:
    // Path segments of a route: a literal, or "{name}" taking one segment.
    struct TRoute {
        QByteArray Method;
        QStringList Pattern;
        std::function<TApiResponse(const TApiRequest&, const QStringList& args)> Handler;
    };
    bool Authorized(const QByteArray& authorization) const;

    TApiBackend& backend_;
    std::string token_;
    std::vector<TRoute> routes_;
};

// The OpenAPI 3 description served at /api/v1/openapi.json.
QByteArray OpenApiDocument();

}  // namespace qvs
