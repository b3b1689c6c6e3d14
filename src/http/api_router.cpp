/*
 * Maps one HTTP request to one response through a table of routes built in the constructor. Each
 * route holds a method, a path pattern below /api/v1 and a handler that parses arguments and body
 * and calls the backend. Refusal runs the checks that need only the request head, in this order:
 * token, Host name, the Origin of a changing method, content type and declared body length. Handle
 * runs Refusal on the whole request, then serves the web page's files, else calls the matched
 * route's handler. Find is shared by Refusal, BodyLimit and Handle, so the flags set after each
 * add() hold in all three.
 */
#include "http/api_router.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "http/api_bodies.h"
#include "http/web_page.h"

namespace qvs {

namespace {

// Every API path must start with this plus a slash.
const QString Prefix = QStringLiteral("/api/v1");

QByteArray Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
QByteArray Json(const QJsonArray& a) { return QJsonDocument(a).toJson(QJsonDocument::Compact); }

// Replies keep TApiResponse's default JSON content type and add no headers.
TApiResponse Reply(int status, const QJsonObject& o) { return {status, Json(o), {}}; }
TApiResponse Reply(int status, const QJsonArray& a) { return {status, Json(a), {}}; }
// Every error body has the same shape: {"error": message}.
TApiResponse Error(int status, const std::string& message) {
    return Reply(status, QJsonObject{{"error", QString::fromStdString(message)}});
}
TApiResponse Error(const TBodyError& e) { return Error(e.Status, e.Message); }

// Ok becomes {"ok":true} with okStatus, which the module-creating route sets to 201; every other
// result maps to a fixed error status carrying the backend's message.
TApiResponse FromOutcome(const TApiOutcome& outcome, int okStatus = 200) {
    switch (outcome.Result) {
        case TApiResult::Ok:
            return Reply(okStatus, QJsonObject{{"ok", true}});
        case TApiResult::NotFound:
            return Error(404, outcome.Message);
        case TApiResult::Invalid:
            return Error(422, outcome.Message);
        case TApiResult::Conflict:
            return Error(409, outcome.Message);
        case TApiResult::Failed:
            return Error(500, outcome.Message);
    }
    // Reached only when Result holds a value outside the enumerators.
    return Error(500, "unexpected outcome");
}

// A decimal number within [min, max] without sign or blanks, else nothing.
std::optional<long long> Decimal(const QString& text, long long min, long long max) {
    // Digits only, so "+1", "-1", " 1" and "0x1f" are refused, while "007" reads as 7; more than
    // 19 characters is refused before parsing.
    if (text.isEmpty() || text.size() > 19) return std::nullopt;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const long long n = text.toLongLong();
    if (n < min || n > max) return std::nullopt;
    return n;
}

QJsonObject ModuleJson(const TApiModule& m) {
    return {{"address", m.Address},
            {"type", m.Type},
            {"name", QString::fromStdString(m.TypeName)},
            {"addon", m.Addon},
            {"running", m.Running}};
}

QJsonObject ValueJson(const TApiValue& v) {
    return {{"panel", PanelName(v.Panel)}, {"index", v.Index}, {"value", v.Value},
            {"state", StateJson(v.State)}, {"ready", v.Ready}, {"error", v.Error},
            {"follow", v.Follow}};
}

// Used both for an address that fails to parse and for one the backend does not know, so "abc",
// "300" and an unused address all give this 404.
TApiResponse UnknownModule(const QString& text) {
    return Error(404, "no module has the address '" + text.toStdString() + "'");
}

}  // namespace

TApiRouter::TApiRouter(TApiBackend& backend, std::string token)
    : backend_(backend), token_(std::move(token)) {
    // Patterns are split with empty parts skipped, so "modules/{addr}" becomes ["modules",
    // "{addr}"]. Routes keep their order, and Find takes the first one matching.
    auto add = [this](const char* method, const char* pattern, auto handler) {
        routes_.push_back({method, QString::fromLatin1(pattern).split('/', Qt::SkipEmptyParts), handler});
    };
    // Both flag setters change the last route added, so each call must follow its own add()
    // directly.
    auto takesFiles = [this] { routes_.back().BodyLimit = ApiMaxFileBody; };
    auto takesJson = [this] { routes_.back().TakesJson = true; };
    TApiBackend& b = backend_;

    add("GET", "status", [&b](const TApiRequest&, const QStringList&) { return Reply(200, b.Status()); });

    add("GET", "modules", [&b](const TApiRequest&, const QStringList&) {
        QJsonArray list;
        for (const TApiModule& m : b.Modules()) list.append(ModuleJson(m));
        return Reply(200, list);
    });
    // A successful add answers 201 rather than 200.
    add("POST", "modules", [&b](const TApiRequest& r, const QStringList&) {
        const auto spec = ParseModuleSpec(r.Body);
        if (auto* e = std::get_if<TBodyError>(&spec)) return Error(*e);
        const auto& m = std::get<TApiModuleSpec>(spec);
        return FromOutcome(b.AddModule(m.Address, m.Type, m.Addon), 201);
    });
    takesJson();
    // The address is checked against 0..255 here; whether a module sits there is the backend's
    // answer.
    add("DELETE", "modules/{addr}", [&b](const TApiRequest&, const QStringList& args) {
        const auto address = Decimal(args[0], 0, 255);
        if (!address) return UnknownModule(args[0]);
        return FromOutcome(b.RemoveModule(static_cast<int>(*address)));
    });

    add("GET", "modules/{addr}/values", [&b](const TApiRequest&, const QStringList& args) {
        const auto address = Decimal(args[0], 0, 255);
        // A valid address the backend has no module at gives nullopt, and so the same 404 as bad
        // text.
        const auto values = address ? b.Values(static_cast<int>(*address)) : std::nullopt;
        if (!values) return UnknownModule(args[0]);
        QJsonArray list;
        for (const TApiValue& v : *values) list.append(ValueJson(v));
        return Reply(200, list);
    });
    // The checks run in this order: address, panel name, an index from 1 to the panel's size, then
    // the body. Each path part that fails gives a 404 naming its allowed range, and a body error
    // keeps the status the parser chose.
    add("PUT", "modules/{addr}/values/{panel}/{index}", [&b](const TApiRequest& r, const QStringList& args) {
        const auto address = Decimal(args[0], 0, 255);
        if (!address) return UnknownModule(args[0]);
        const auto panel = PanelFromName(args[1]);
        if (!panel) return Error(404, "no panel '" + args[1].toStdString() + "' (temp, emc, wood, woodtemp)");
        const auto index = Decimal(args[2], 1, PanelSize(*panel));
        if (!index) {
            return Error(404, "no entry '" + args[2].toStdString() + "' in panel " + PanelName(*panel) +
                                  " (1 to " + std::to_string(PanelSize(*panel)) + ")");
        }
        const auto patch = ParseValuePatch(r.Body);
        if (auto* e = std::get_if<TBodyError>(&patch)) return Error(*e);
        return FromOutcome(b.SetValue(static_cast<int>(*address), *panel, static_cast<int>(*index),
                                      std::get<TApiValuePatch>(patch)));
    });
    takesJson();

    add("GET", "modules/{addr}/memory", [&b](const TApiRequest& r, const QStringList& args) {
        const auto address = Decimal(args[0], 0, 255);
        if (!address) return UnknownModule(args[0]);
        const QString fromText = r.Query.queryItemValue(QStringLiteral("from"));
        const QString countText = r.Query.queryItemValue(QStringLiteral("count"));
        // Both query values are optional: from defaults to 0, and count to the rest of the 256
        // words. With from=200, room is 56, so count defaults to 56, and count=57 is refused with
        // "from 1 to 56".
        const auto from = fromText.isEmpty() ? std::optional<long long>(0) : Decimal(fromText, 0, 255);
        if (!from) return Error(422, "'from' must be from 0 to 255");
        const long long room = 256 - *from;
        const auto count = countText.isEmpty() ? std::optional<long long>(room) : Decimal(countText, 1, room);
        if (!count) return Error(422, "'count' must be from 1 to " + std::to_string(room));
        const auto words =
            b.Memory(static_cast<int>(*address), static_cast<int>(*from), static_cast<int>(*count));
        // The backend's nullopt means no module at that address.
        if (!words) return UnknownModule(args[0]);
        QJsonArray list;
        for (int w : *words) list.append(w);
        return Reply(200, QJsonObject{{"from", static_cast<int>(*from)}, {"words", list}});
    });
    add("PUT", "modules/{addr}/memory/{index}", [&b](const TApiRequest& r, const QStringList& args) {
        const auto address = Decimal(args[0], 0, 255);
        if (!address) return UnknownModule(args[0]);
        // A word index outside 0..255 is a missing path part, hence 404 rather than 422.
        const auto index = Decimal(args[1], 0, 255);
        if (!index) return Error(404, "no word '" + args[1].toStdString() + "' (0 to 255)");
        const auto word = ParseWordWrite(r.Body);
        if (auto* e = std::get_if<TBodyError>(&word)) return Error(*e);
        return FromOutcome(b.WriteWord(static_cast<int>(*address), static_cast<int>(*index),
                                       std::get<TWordWrite>(word).Value));
    });
    takesJson();

    add("GET", "faults", [&b](const TApiRequest&, const QStringList&) { return Reply(200, b.Faults()); });
    // On success the reply is the fault settings read back from the backend, not {"ok":true}.
    add("PUT", "faults", [&b](const TApiRequest& r, const QStringList&) {
        const auto config = ParseFaultConfig(r.Body);
        if (auto* e = std::get_if<TBodyError>(&config)) return Error(*e);
        const TApiOutcome outcome = b.SetFaults(std::get<TApiFaultConfig>(config));
        if (outcome.Result != TApiResult::Ok) return FromOutcome(outcome);
        return Reply(200, b.Faults());
    });
    takesJson();

    add("GET", "traffic", [&b](const TApiRequest& r, const QStringList&) {
        const QString afterText = r.Query.queryItemValue(QStringLiteral("after"));
        const QString limitText = r.Query.queryItemValue(QStringLiteral("limit"));
        // Without a query, after=0 and limit=1000 are used. The limit may go up to 10000.
        const auto after = afterText.isEmpty() ? std::optional<long long>(0)
                                               : Decimal(afterText, 0, std::numeric_limits<long long>::max());
        if (!after) return Error(422, "'after' must be a sequence number");
        const auto limit =
            limitText.isEmpty() ? std::optional<long long>(1000) : Decimal(limitText, 1, 10000);
        if (!limit) return Error(422, "'limit' must be from 1 to 10000");
        return Reply(200, b.Traffic(static_cast<std::uint64_t>(*after), static_cast<int>(*limit)));
    });

    // The handler reads nothing from the backend. It only marks the response as a stream, with an
    // empty StreamAfter when no after is given, and leaves the rest to the connection.
    add("GET", "traffic/stream", [](const TApiRequest& r, const QStringList&) {
        const QString afterText = r.Query.queryItemValue(QStringLiteral("after"));
        std::optional<long long> after;
        if (!afterText.isEmpty()) {
            after = Decimal(afterText, 0, std::numeric_limits<long long>::max());
            if (!after) return Error(422, "'after' must be a sequence number");
        }
        TApiResponse response{200, {}, {}, "text/event-stream; charset=utf-8"};
        response.Stream = true;
        if (after) response.StreamAfter = static_cast<std::uint64_t>(*after);
        return response;
    });

    add("POST", "connect", [&b](const TApiRequest&, const QStringList&) { return FromOutcome(b.Connect()); });
    add("POST", "disconnect",
        [&b](const TApiRequest&, const QStringList&) { return FromOutcome(b.Disconnect()); });

    // "values.csv" is compared whole as a literal segment, so this route never matches the plain
    // "values" path, nor the reverse.
    add("GET", "modules/{addr}/values.csv", [&b](const TApiRequest&, const QStringList& args) {
        const auto address = Decimal(args[0], 0, 255);
        const auto csv = address ? b.ValuesCsv(static_cast<int>(*address)) : std::nullopt;
        if (!csv) return UnknownModule(args[0]);
        return TApiResponse{200, QByteArray::fromStdString(*csv), {}, "text/csv; charset=utf-8"};
    });
    add("PUT", "modules/{addr}/values.csv", [&b](const TApiRequest& r, const QStringList& args) {
        const auto address = Decimal(args[0], 0, 255);
        if (!address) return UnknownModule(args[0]);
        // The body is handed over as raw text; the route takes neither a JSON content type nor the
        // 64 KiB limit.
        return FromOutcome(b.ImportValuesCsv(static_cast<int>(*address), r.Body.toStdString()));
    });
    takesFiles();

    add("GET", "kiln", [&b](const TApiRequest&, const QStringList&) { return Reply(200, b.KilnStatus()); });
    // A loaded run is answered with the kiln status rather than {"ok":true}; a failed load keeps
    // the backend's error.
    add("PUT", "kiln/run", [&b](const TApiRequest& r, const QStringList&) {
        const TApiOutcome outcome = b.KilnLoad(r.Body.toStdString());
        if (outcome.Result != TApiResult::Ok) return FromOutcome(outcome);
        return Reply(200, b.KilnStatus());
    });
    takesFiles();
    // Adds three POST routes. Each handler captures its own command by value.
    for (auto [path, command] : {std::pair{"kiln/play", TApiBackend::TKilnCommand::Play},
                                 std::pair{"kiln/pause", TApiBackend::TKilnCommand::Pause},
                                 std::pair{"kiln/stop", TApiBackend::TKilnCommand::Stop}}) {
        add("POST", path, [&b, command](const TApiRequest&, const QStringList&) {
            const TApiOutcome outcome = b.KilnControl(command);
            if (outcome.Result != TApiResult::Ok) return FromOutcome(outcome);
            return Reply(200, b.KilnStatus());
        });
    }
    add("PUT", "kiln/speed", [&b](const TApiRequest& r, const QStringList&) {
        const auto speed = ParseKilnSpeed(r.Body);
        if (auto* e = std::get_if<TBodyError>(&speed)) return Error(*e);
        // The parsed speed is optional and is passed on as it is, empty included.
        const TApiOutcome outcome = b.KilnSpeed(std::get<std::optional<double>>(speed));
        if (outcome.Result != TApiResult::Ok) return FromOutcome(outcome);
        return Reply(200, b.KilnStatus());
    });
    takesJson();

    // This route still passes Refusal, so it needs the token when one is set.
    add("GET", "openapi.json", [](const TApiRequest&, const QStringList&) {
        return TApiResponse{200, OpenApiDocument(), {}};
    });
}

bool TApiRouter::Authorized(const QByteArray& authorization) const {
    // With no token set, any header, empty included, is accepted.
    if (token_.empty()) return true;
    const QByteArray expected = QByteArray("Bearer ") + QByteArray::fromStdString(token_);
    // Compared in constant time, so the answer's timing tells nothing about the token.
    unsigned char diff = authorization.size() == expected.size() ? 0 : 1;
    // A length mismatch already set diff, so the loop runs over the shorter length only and still
    // ends false. "Bearer ab" against "Bearer abc" fails. The scheme is matched byte for byte, so
    // "bearer abc" fails too.
    const qsizetype n = std::min(authorization.size(), expected.size());
    for (qsizetype i = 0; i < n; ++i) diff |= static_cast<unsigned char>(authorization[i] ^ expected[i]);
    return diff == 0;
}

namespace {

// host[:port] split; the host in lower case without a final dot, the brackets of an IPv6 literal
// kept. Empty when the text is no such thing.
QString HostPart(const QByteArray& hostPort) {
    // The text is read as Latin-1, trimmed and lowercased before any split.
    QString text = QString::fromLatin1(hostPort).trimmed().toLower();
    // "[::1]:8080" gives "[::1]". "[::1]x" or a missing "]" gives empty.
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0) return {};
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(':')) return {};
        return text.left(close + 1);
    }
    const qsizetype colon = text.indexOf(':');
    if (colon >= 0) {
        // A second colon outside brackets, as in "::1", makes the text invalid.
        if (text.indexOf(':', colon + 1) >= 0) return {};
        text.truncate(colon);
    }
    // Only one final dot is dropped, after the port: "Example.com.:80" gives "example.com".
    if (text.endsWith('.')) text.chop(1);
    return text;
}

// host[:port] with the default port of http left off, so "x" and "x:80" compare equal.
QByteArray Authority(QByteArray hostPort) {
    hostPort = hostPort.trimmed().toLower();
    // Only port 80 is dropped: "X:80" gives "x", while "x:8080" stays as it is.
    if (hostPort.endsWith(":80")) hostPort.chop(3);
    return hostPort;
}

// Any method outside these three, unknown ones included, counts as a change.
bool Changes(const QByteArray& method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

// The types an HTML form or another site's script may send without asking first.
bool FormType(const QByteArray& mediaType) {
    // The caller passes the media type already lowercased and without parameters.
    return mediaType == "application/x-www-form-urlencoded" || mediaType == "multipart/form-data" ||
           mediaType == "text/plain";
}

}  // namespace

// An IP address cannot be rebound to another server's, so only names are checked; a page whose name
// was rebound to the loopback address sends its own name.
bool TApiRouter::HostAllowed(const QByteArray& host) const {
    if (host.isEmpty()) return true;  // HTTP/1.0 without Host: no browser sends that
    QString name = HostPart(host);
    // Text HostPart cannot split is refused outright.
    if (name.isEmpty()) return false;
    if (name.startsWith('[')) return QHostAddress(name.mid(1, name.size() - 2)).protocol() ==
                                     QAbstractSocket::IPv6Protocol;
    if (name == QLatin1String("localhost")) return true;
    // Any other IPv4 spelling gets false here and never reaches allowedHosts_, even when listed
    // there.
    if (QHostAddress address; address.setAddress(name) && address.protocol() == QAbstractSocket::IPv4Protocol) {
        // Only the dotted form: "0x7f.1" or "2130706433" are names to a browser-less reader's eye.
        return name.count('.') == 3;
    }
    // The name is already lowercased with its final dot gone, so entries must be given in that
    // form to match.
    return allowedHosts_.contains(name);
}

std::vector<TApiRouter::TRouteName> TApiRouter::Routes() const {
    std::vector<TRouteName> out;
    // Patterns are rejoined below the prefix, for example "/modules/{addr}/values".
    for (const TRoute& route : routes_) out.push_back({route.Method, '/' + route.Pattern.join('/')});
    return out;
}

const TApiRouter::TRoute* TApiRouter::Find(const QByteArray& method, const QString& path, QStringList& args,
                                           QByteArray& allowed) const {
    // "/api/v1" itself and "/api/v12/x" match nothing and leave allowed empty, which gives a 404.
    if (!path.startsWith(Prefix + '/')) return nullptr;
    // Empty segments are skipped, so "/api/v1//modules/" matches "modules".
    const QStringList segments = path.mid(Prefix.size()).split('/', Qt::SkipEmptyParts);
    // HEAD is GET without the body, which the server leaves out.
    const QByteArray wanted = method == "HEAD" ? QByteArray("GET") : method;
    for (const TRoute& route : routes_) {
        // Segment counts must be equal. A "{...}" segment takes any one segment's text, never more
        // than one.
        if (route.Pattern.size() != segments.size()) continue;
        QStringList found;
        bool match = true;
        for (qsizetype i = 0; i < segments.size() && match; ++i) {
            if (route.Pattern[i].startsWith('{')) {
                found.append(segments[i]);
            } else {
                match = route.Pattern[i] == segments[i];
            }
        }
        if (!match) continue;
        // The first route with the wanted method wins. Earlier routes on the same path with other
        // methods have already added to allowed, which callers ignore once a route is found.
        if (route.Method == wanted) {
            args = found;
            return &route;
        }
        // allowed is appended to, so callers must pass it empty. PATCH on "/api/v1/modules" leaves
        // "GET, HEAD, POST".
        if (!allowed.isEmpty()) allowed += ", ";
        allowed += route.Method;
        if (route.Method == "GET") allowed += ", HEAD";
    }
    return nullptr;
}

qint64 TApiRouter::BodyLimit(const QByteArray& method, const QString& path) const {
    QStringList args;
    QByteArray allowed;
    const TRoute* route = Find(method, path, args, allowed);
    // An unknown path or method gets the 64 KiB default.
    return route ? route->BodyLimit : ApiMaxBody;
}

std::optional<TApiResponse> TApiRouter::Refusal(const TApiRequest& head,
                                                std::optional<qint64> bodyLength) const {
    // The page holds no data: it asks for the token itself before its first call.
    if (!IsWebPagePath(head.Path) && !Authorized(head.Authorization)) {
        return Error(401, "a valid 'Authorization: Bearer <token>' header is required");
    }
    // With a token, another site's page cannot send it; without one the name is what tells.
    if (token_.empty() && !HostAllowed(head.Host)) {
        return Error(403, "the Host '" + head.Host.toStdString() +
                              "' is not this server (a name may be added with AllowedHosts= in the [Api] section)");
    }
    if (Changes(head.Method) && !head.Origin.isEmpty() &&
        Authority(head.Origin) != "http://" + Authority(head.Host)) {
        return Error(403, "a change asked by the page of another site ('" + head.Origin.toStdString() +
                              "') is refused");
    }
    QStringList args;
    QByteArray allowed;
    // An unknown path leaves route null, so the type checks are skipped and the default limit
    // applies.
    const TRoute* route = Find(head.Method, head.Path, args, allowed);
    // "Application/JSON; charset=utf-8" becomes "application/json".
    const QByteArray mediaType = head.ContentType.split(';').value(0).trimmed().toLower();
    // A missing Content-Type also fails here, even for an empty body.
    if (route != nullptr && route->TakesJson && mediaType != "application/json") {
        return Error(415, "the body must be sent with 'Content-Type: application/json'");
    }
    // Changing requests to routes that take neither JSON nor files refuse form types. POST
    // /connect with text/plain gets 415, while no Content-Type at all passes.
    if (route != nullptr && !route->TakesJson && route->BodyLimit != ApiMaxFileBody && Changes(head.Method) &&
        FormType(mediaType)) {
        return Error(415, "a form's body is not taken here");
    }
    const qint64 limit = route ? route->BodyLimit : ApiMaxBody;
    // A chunked body has no declared length, so this check is skipped for it.
    if (bodyLength && *bodyLength > limit) {
        return Error(413, limit == ApiMaxFileBody ? "the body is larger than 1 MiB"
                                                  : "the body is larger than 64 KiB");
    }
    return std::nullopt;
}

TApiResponse TApiRouter::Handle(const TApiRequest& request) const {
    // Here the length is the body actually read, so the limit holds even for a chunked body.
    if (auto refusal = Refusal(request, request.Body.size())) return *refusal;
    // Web page paths come after Refusal, so the Host and Origin checks apply to them as well.
    if (IsWebPagePath(request.Path)) return WebPageFile(request.Method, request.Path);

    QStringList args;
    QByteArray allowed;
    const TRoute* route = Find(request.Method, request.Path, args, allowed);
    if (route != nullptr) {
        // Only exceptions derived from std::exception become a 500 carrying their text.
        try {
            return route->Handler(request, args);
        } catch (const std::exception& e) {
            return Error(500, e.what());
        }
    }
    // No route matched the path at all; a path that matched under other methods gets 405 with the
    // Allow list.
    if (allowed.isEmpty()) return Error(404, "no such path");
    TApiResponse response = Error(405, "method " + request.Method.toStdString() + " is not allowed here");
    response.Allow = allowed;
    return response;
}

QByteArray OpenApiDocument() {
    // The document comes from the Qt resource system, and an empty object stands in when the
    // resource cannot be opened.
    QFile file(QStringLiteral(":/http/openapi.json"));
    if (!file.open(QIODevice::ReadOnly)) return "{}";
    return file.readAll();
}

}  // namespace qvs
