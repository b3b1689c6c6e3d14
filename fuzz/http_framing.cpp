// HTTP request framing: any bytes, in any pieces, end in whole requests or a refusal; a body never
// passes its limit, the reader always makes progress, and a refusal is one of the framing statuses.

#include <cstddef>
#include <cstdint>

#include "http/http_request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the piece size the bytes arrive in, as a socket would hand them over.
    const qsizetype piece = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype total = static_cast<qsizetype>(size - 1);
    constexpr qint64 limit = 4096;

    qvs::THttpRequestReader reader;
    qsizetype at = 0;
    while (at < total) {
        const qsizetype n = std::min(piece, total - at);
        const qsizetype used = reader.Feed(bytes + at, n);
        if (used < 0 || used > n) __builtin_trap();
        at += used;
        switch (reader.State()) {
            case qvs::THttpRequestReader::TState::Admitting:
                reader.ReadBody(limit);
                break;
            case qvs::THttpRequestReader::TState::Done: {
                const auto& head = reader.Head();
                if (reader.Body().size() > limit) __builtin_trap();
                if (!head.Chunked && reader.Body().size() != head.ContentLength.value_or(0)) __builtin_trap();
                if (head.Minor != 0 && head.Minor != 1) __builtin_trap();
                // The router matches paths: an absolute form's authority has been taken off.
                if (!head.Target.startsWith('/')) __builtin_trap();
                reader.Reset();
                break;
            }
            case qvs::THttpRequestReader::TState::Failed: {
                const int s = reader.ErrorStatus();
                if (s != 400 && s != 413 && s != 431 && s != 501) __builtin_trap();
                return 0;
            }
            default:
                // Reading a head or a body, it takes every byte it is given.
                if (used != n) __builtin_trap();
                break;
        }
    }
    return 0;
}
