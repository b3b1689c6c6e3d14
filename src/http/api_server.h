#pragma once

// The HTTP interface on the main thread's event loop: each request goes to the router and its
// answer back, so a call takes effect before its response is sent.

#include <QtHttpServer/QAbstractHttpServer>
#include <memory>
#include <string>

#include "http/api_listen.h"
#include "http/api_router.h"

namespace qvs {

class TApiServer : public QAbstractHttpServer {
public:
    TApiServer(TApiBackend& backend, std::string token, QObject* parent = nullptr);

    // Empty when it listens; else what went wrong, for the user. The port actually bound (useful
    // with port 0) is in Port().
    std::string Listen(const TApiListen& listen);
    quint16 Port() const { return port_; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    TApiRouter router_;
    quint16 port_ = 0;
};

}  // namespace qvs
