#pragma once

// The HTTP interface on the main thread's event loop: each request goes to the router and its
// answer back, so a call takes effect before its response is sent. A small HTTP/1.1 server that
// bounds what a client can make it hold: connections, time to send a head, a stalled body, idle
// time, and a body's size, checked with the token before the body is read.

#include <QObject>
#include <QList>
#include <QSet>
#include <QTcpServer>
#include <string>

#include "http/api_listen.h"
#include "http/api_router.h"

namespace qvs {

class TApiConnection;

class TApiServer : public QObject {
public:
    TApiServer(TApiBackend& backend, std::string token, TApiLimits limits = {}, QObject* parent = nullptr);
    ~TApiServer() override;

    // Empty when it listens; else what went wrong, for the user. The port actually bound (useful
    // with port 0) is in Port().
    std::string Listen(const TApiListen& listen);
    quint16 Port() const { return server_.serverPort(); }
    int Connections() const { return static_cast<int>(connections_.size()); }
    // Host names requests may name besides IP addresses and "localhost".
    void SetAllowedHosts(const QStringList& names) { router_.SetAllowedHosts(names); }

private:
    friend class TApiConnection;
    void Accept();
    void Closed(TApiConnection* connection);
    void Trusted(TApiConnection* connection);
    int UntrustedShare() const;

    QTcpServer server_;
    TApiRouter router_;
    TApiLimits limits_;
    QSet<TApiConnection*> connections_;
    QList<TApiConnection*> untrusted_;  // not yet shown the token, oldest first
};

}  // namespace qvs
