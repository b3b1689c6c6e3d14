#include "http/web_page.h"

#include <QFile>

namespace qvs {

namespace {

struct TWebFile {
    const char* Path;
    const char* Resource;
    const char* ContentType;
};

constexpr TWebFile WebFiles[] = {
    {"/", ":/http/web/index.html", "text/html; charset=utf-8"},
    {"/ui", ":/http/web/index.html", "text/html; charset=utf-8"},
    {"/ui/", ":/http/web/index.html", "text/html; charset=utf-8"},
    {"/ui/app.js", ":/http/web/app.js", "text/javascript; charset=utf-8"},
    {"/ui/app.css", ":/http/web/app.css", "text/css; charset=utf-8"},
};

// The page runs only its own script and talks only to this server, so a value shown in it (a
// module's text, a traffic row) can never run as code or send data elsewhere.
constexpr const char* PageHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-cache\r\n";

}  // namespace

bool IsWebPagePath(const QString& path) {
    return path == QLatin1String("/") || path == QLatin1String("/ui") || path.startsWith(QLatin1String("/ui/"));
}

TApiResponse WebPageFile(const QByteArray& method, const QString& path) {
    if (method != "GET" && method != "HEAD") {
        return {405, R"({"error":"the page is only read: GET or HEAD"})", "GET, HEAD"};
    }
    for (const TWebFile& f : WebFiles) {
        if (path != QLatin1String(f.Path)) continue;
        QFile file(QString::fromLatin1(f.Resource));
        if (!file.open(QIODevice::ReadOnly)) break;
        TApiResponse response{200, file.readAll(), {}, f.ContentType};
        response.Headers = PageHeaders;
        return response;
    }
    return {404, R"({"error":"no such path"})", {}};
}

}  // namespace qvs
