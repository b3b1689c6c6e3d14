/*
 * Turns the [HOST:]PORT text and the [Api] limit keys into typed settings. Each parser returns
 * either the value or a message that names the bad input. The two refusal checks then judge the
 * result: ApiTokenRefusal tests whether a token can travel in a header, and ApiListenRefusal tests
 * whether the parsed address needs a token at all.
 */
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
    // Port 0 lets the system choose a free one, which the run then names.
    if (!ok || p > 65535) {
        return "'" + text + "' has no port from 0 to 65535 (expected [HOST:]PORT)";
    }
    out.Port = static_cast<quint16>(p);
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    // An empty host or "localhost" keeps the struct's default loopback address.
    if (host.isEmpty() || host == QLatin1String("localhost")) return out;
    if (!out.Host.setAddress(host)) {
        return "'" + host.toStdString() + "' is not an IP address (expected [HOST:]PORT)";
    }
    // An IPv4 address written as IPv6 is the IPv4 address: an IPv6-only socket cannot bind it.
    bool mapped = false;
    const quint32 v4 = out.Host.toIPv4Address(&mapped);
    if (mapped && out.Host.protocol() == QAbstractSocket::IPv6Protocol) out.Host.setAddress(v4);
    return out;
}

std::variant<TApiLimits, std::string> ParseApiLimits(
    const std::function<std::string(const char* key)>& value) {
    TApiLimits out;
    for (auto [key, target] :
         {std::pair{"HeaderTimeout", &out.HeaderTimeoutMs}, std::pair{"BodyTimeout", &out.BodyTimeoutMs},
          std::pair{"IdleTimeout", &out.IdleTimeoutMs}}) {
        const QString text = QString::fromStdString(value(key)).trimmed();
        if (text.isEmpty()) continue;
        bool ok = false;
        const double seconds = text.toDouble(&ok);
        // The negated range test also refuses NaN. An accepted value is rounded to milliseconds,
        // so 0.1 becomes 100 and 1.2345 becomes 1235.
        if (!ok || !(seconds >= 0.1 && seconds <= 3600)) {
            return std::string(key) + "='" + text.toStdString() +
                   "' is not a number of seconds from 0.1 to 3600";
        }
        *target = static_cast<int>(seconds * 1000 + 0.5);
    }
    const QString text = QString::fromStdString(value("MaxConnections")).trimmed();
    if (!text.isEmpty()) {
        bool ok = false;
        const int n = text.toInt(&ok, 10);
        if (!ok || n < 1 || n > 10000) {
            return "MaxConnections='" + text.toStdString() + "' is not a number from 1 to 10000";
        }
        out.MaxConnections = n;
    }
    return out;
}

std::string ApiTokenRefusal(const std::string& token) {
    if (token.empty()) return {};
    bool blank = true;
    for (unsigned char c : token) {
        // Tab and DEL count as control characters; bytes from 0x80 up pass.
        if (c < 0x20 || c == 0x7f) return "the token holds a control character, which no header can carry";
        if (c != ' ') blank = false;
    }
    if (blank) return "the token is made of blanks, which no header can carry";
    if (token.front() == ' ' || token.back() == ' ') {
        return "the token begins or ends with a blank, which a header's value loses";
    }
    return {};
}

std::string ApiListenRefusal(const TApiListen& listen, const std::string& token) {
    if (listen.Host.isLoopback() || !token.empty()) return {};
    return "listening on " + listen.Host.toString().toStdString() +
           " needs a token (--api-token or Token= in the [Api] section)";
}

}  // namespace qvs
