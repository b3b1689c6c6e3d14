#include "http/api_listen.h"

namespace qvs {

std::variant<TApiListen, std::string> ParseApiListen(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed();
    TApiListen out;
    QString host;
    QString port = t;
    const qsizetype colon = t.lastIndexOf(':');
    if (colon >= 0) {
        host = t.left(colon);
        port = t.mid(colon + 1);
    }
    bool ok = false;
    const uint p = port.toUInt(&ok, 10);
    if (!ok || p < 1 || p > 65535) {
        return "'" + text + "' has no port from 1 to 65535 (expected [HOST:]PORT)";
    }
    out.Port = static_cast<quint16>(p);
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    if (host.isEmpty() || host == QLatin1String("localhost")) return out;
    if (!out.Host.setAddress(host)) {
        return "'" + host.toStdString() + "' is not an IP address (expected [HOST:]PORT)";
    }
    return out;
}

std::string ApiListenRefusal(const TApiListen& listen, const std::string& token) {
    if (listen.Host.isLoopback() || !token.empty()) return {};
    return "listening on " + listen.Host.toString().toStdString() +
           " needs a token (--api-token or Token= in the [Api] section)";
}

}  // namespace qvs
