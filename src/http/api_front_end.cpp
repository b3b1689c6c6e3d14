#include "http/api_front_end.h"

#include <QCoreApplication>
#include <cstdlib>

#include "app/session.h"
#include "app/traffic_feed.h"
#include "http/api_server.h"
#include "http/session_api.h"
#include "settings/settings_records.h"

namespace qvs {

namespace {

// The server owns the session's view it serves, and both live as long as the application.
class TApiService : public TApiServer {
public:
    TApiService(std::unique_ptr<TSessionApi> api, std::string token, TApiLimits limits)
        : TApiServer(*api, std::move(token), limits, QCoreApplication::instance()), api_(std::move(api)) {}
    TSessionApi& Api() { return *api_; }

private:
    std::unique_ptr<TSessionApi> api_;
};

}  // namespace

TRunExtra ApiRunExtra(const TCommandLine& commandLine) {
    return [commandLine](TSession& session, TTrafficFeed& traffic) -> TRunExtraError {
        std::string listenText = commandLine.ApiListen;
        std::string token = commandLine.ApiToken;
        if (const char* env = std::getenv("QVS_API_TOKEN"); token.empty() && env != nullptr) token = env;
        // The settings file's [Api] section is read here and never written: the user keeps it.
        const auto stored = session.StoredSection("Api");
        // A bad address is the command line's fault when it came from there, else the settings file's.
        const int badAddress = listenText.empty() ? ExitFailure : ExitUsage;
        if (listenText.empty()) listenText = stored("Listen");
        if (token.empty()) token = stored("Token");
        if (listenText.empty()) return {};

        const auto listen = ParseApiListen(listenText);
        if (const auto* error = std::get_if<std::string>(&listen)) return {"HTTP: " + *error, badAddress};
        // A token from the command line or the environment is the caller's mistake, one from the file the file's.
        const int badToken = commandLine.ApiToken.empty() && std::getenv("QVS_API_TOKEN") == nullptr ? ExitFailure
                                                                                                   : ExitUsage;
        if (const std::string bad = ApiTokenRefusal(token); !bad.empty()) return {"HTTP: " + bad, badToken};
        const std::string refusal = ApiListenRefusal(std::get<TApiListen>(listen), token);
        if (!refusal.empty()) return {"HTTP: " + refusal, badAddress};

        const auto limits =
            ParseApiLimits([&stored](const char* key) { return stored(key); });
        if (const auto* error = std::get_if<std::string>(&limits)) return {"HTTP: " + *error, ExitFailure};

        auto* service =
            new TApiService(std::make_unique<TSessionApi>(session), token, std::get<TApiLimits>(limits));
        QStringList names;
        for (const QString& name : QString::fromStdString(stored("AllowedHosts")).split(',', Qt::SkipEmptyParts)) {
            QString n = name.trimmed().toLower();
            if (n.endsWith('.')) n.chop(1);
            if (!n.isEmpty()) names.append(n);
        }
        service->SetAllowedHosts(names);
        const std::string error = service->Listen(std::get<TApiListen>(listen));
        if (!error.empty()) {
            delete service;
            return {"HTTP: " + error, ExitApiListen};
        }
        const QHostAddress host = std::get<TApiListen>(listen).Host;
        const QString hostText = host.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host.toString() + "]"
                                                                                   : host.toString();
        session.SetApiAddress((hostText + ":" + QString::number(service->Port())).toStdString());
        session.AddLogLine("Api        : http://" + session.ApiAddress() + "/api/v1");
        TSessionApi* api = &service->Api();
        traffic.AddListener([api](const TExchange& exchange) { api->Take(exchange); });
        session.StartTrafficFeed(traffic);
        return {};
    };
}

}  // namespace qvs
