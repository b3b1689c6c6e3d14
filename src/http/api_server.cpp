#include "http/api_server.h"

#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>

namespace qvs {

namespace {

QByteArray MethodName(QHttpServerRequest::Method method) {
    using M = QHttpServerRequest::Method;
    switch (method) {
        case M::Get:
            return "GET";
        case M::Put:
            return "PUT";
        case M::Delete:
            return "DELETE";
        case M::Post:
            return "POST";
        case M::Head:
            return "HEAD";
        case M::Options:
            return "OPTIONS";
        case M::Patch:
            return "PATCH";
        case M::Connect:
            return "CONNECT";
        case M::Trace:
            return "TRACE";
        default:
            return "UNKNOWN";
    }
}

}  // namespace

TApiServer::TApiServer(TApiBackend& backend, std::string token, QObject* parent)
    : QAbstractHttpServer(parent), router_(backend, std::move(token)) {}

std::string TApiServer::Listen(const TApiListen& listen) {
    port_ = QAbstractHttpServer::listen(listen.Host, listen.Port);
    if (port_ == 0) {
        return "cannot listen on " + listen.Host.toString().toStdString() + ":" +
               std::to_string(listen.Port) + " (the port is in use or not allowed)";
    }
    return {};
}

bool TApiServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    TApiRequest r;
    r.Method = MethodName(request.method());
    r.Path = request.url().path();
    r.Query = request.query();
    r.Authorization = request.value("Authorization");
    r.Body = request.body();
    const TApiResponse response = router_.Handle(r);

    auto responder = makeResponder(request, socket);
    const auto status = static_cast<QHttpServerResponder::StatusCode>(response.Status);
    if (response.Allow.isEmpty()) {
        responder.write(response.Body, {{"Content-Type", "application/json"}}, status);
    } else {
        responder.write(response.Body, {{"Content-Type", "application/json"}, {"Allow", response.Allow}},
                        status);
    }
    return true;
}

void TApiServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

}  // namespace qvs
