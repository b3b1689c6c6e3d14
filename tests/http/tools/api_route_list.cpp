// Prints the router's routes, one "METHOD /path" a line: the OpenAPI check's list of what to cover.

#include <cstdio>

#include "http/api_router.h"
#include "http/stub_backend.h"

int main() {
    qvs::test::TStubBackend backend;
    const qvs::TApiRouter router(backend, "");
    for (const auto& route : router.Routes()) {
        std::printf("%s %s\n", route.Method.constData(), route.Path.toUtf8().constData());
    }
    return 0;
}
