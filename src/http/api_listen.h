#pragma once

// Where the HTTP interface listens: "[HOST:]PORT" from the command line or the settings file.

#include <QHostAddress>
#include <string>
#include <variant>

namespace qvs {

struct TApiListen {
    QHostAddress Host{QHostAddress::LocalHost};
    quint16 Port = 0;
};

// HOST is an IPv4 or bracketed IPv6 literal, or "localhost"; without it the loopback address.
// A message naming the problem when the text is not such an address.
std::variant<TApiListen, std::string> ParseApiListen(const std::string& text);

// Empty when the interface may listen there: an address other than the loopback needs a token.
std::string ApiListenRefusal(const TApiListen& listen, const std::string& token);

}  // namespace qvs
