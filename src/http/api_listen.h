#pragma once

// Where the HTTP interface listens: "[HOST:]PORT" from the command line or the settings file.

#include <QHostAddress>
#include <functional>
#include <string>
#include <variant>

namespace qvs {

struct TApiListen {
    QHostAddress Host{QHostAddress::LocalHost};
    quint16 Port = 0;
};

// What a client can make the server hold.
struct TApiLimits {
    int HeaderTimeoutMs = 10000;  // from the connection or the request's first byte to its head's end
    int BodyTimeoutMs = 10000;    // longest pause within a body
    int IdleTimeoutMs = 5000;     // a kept-alive connection waiting for its next request
    int MaxConnections = 64;      // one more is answered 503 and closed at once
    // With a token: how long a new connection has to show it, and the share of the connections
    // (a quarter, at least one) that those which have not shown it yet may hold together.
    int TokenTimeoutMs = 2000;
};

// The [Api] keys HeaderTimeout, BodyTimeout, IdleTimeout (seconds, fractions allowed) and
// MaxConnections, from value(key), which is empty for a key left out (its default is kept).
// A message naming the key when a value is out of its range.
std::variant<TApiLimits, std::string> ParseApiLimits(
    const std::function<std::string(const char* key)>& value);

// HOST is an IPv4 or bracketed IPv6 literal, or "localhost"; without it the loopback address. PORT 0
// asks the system for a free port.
// A message naming the problem when the text is not such an address.
std::variant<TApiListen, std::string> ParseApiListen(const std::string& text);

// Empty when a client can send the token: not blank, no blank at either end (a header's value is
// read trimmed) and no control character.
std::string ApiTokenRefusal(const std::string& token);

// Empty when the interface may listen there: an address other than the loopback needs a token.
std::string ApiListenRefusal(const TApiListen& listen, const std::string& token);

}  // namespace qvs
