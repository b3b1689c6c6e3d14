#pragma once

// The web view: one page and its script and style, built into the program, served at "/" and
// "/ui/". It holds no data and does nothing but call the documented /api/v1 routes.

#include <QByteArray>
#include <QString>

#include "http/api_router.h"

namespace qvs {

// "/", "/ui" and everything below "/ui/".
bool IsWebPagePath(const QString& path);

// The file for a GET or HEAD of such a path; 404 for a name the page does not have, 405 for
// another method.
TApiResponse WebPageFile(const QByteArray& method, const QString& path);

}  // namespace qvs
