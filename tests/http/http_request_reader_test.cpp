/*
 * These tests exercise the request parser without sockets. Feed takes bytes only up to the end of
 * the head and stops in Admitting. The caller then sets a body limit with ReadBody, and further
 * Feed calls reach Done with the body or Failed with an HTTP status and message. A table of
 * framings runs at several piece sizes to check splitting. Further tests cover head fields,
 * absolute targets, keep-alive, pipelining through Reset, and the head size bound.
 */
#include "http/http_request_reader.h"

#include <gtest/gtest.h>

namespace qvs::test {
namespace {

using TState = THttpRequestReader::TState;

// Feeds the bytes in pieces of the given size, admitting the head with limit; stops at the first
// request's end or failure. The bytes left over are in rest.
THttpRequestReader Read(const QByteArray& bytes, qsizetype piece, qint64 limit, QByteArray* rest = nullptr) {
    THttpRequestReader reader;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype n = std::min(piece, bytes.size() - at);
        // Feed returns how many bytes it took, and at advances only by that. Bytes it declines,
        // such as the start of a pipelined request, stay for rest.
        at += reader.Feed(bytes.constData() + at, n);
        if (reader.State() == TState::Admitting) reader.ReadBody(limit);
        if (reader.State() == TState::Done || reader.State() == TState::Failed) break;
    }
    // Covers input that ends with the reader still waiting on admission, such as empty input.
    if (reader.State() == TState::Admitting) reader.ReadBody(limit);
    if (rest) *rest = bytes.mid(at);
    return reader;
}

struct TFraming {
    const char* name;
    const char* bytes;
    // Otherwise the HTTP status the reader must fail with.
    int status;        // 0: a whole request
    const char* body;  // with status 0
};

// All rows are read with a limit of 100. length_over_limit declares 101. chunk_over_limit declares
// hex 65, which is 101. chunks_add_up_over_limit sends 0x32 + 0x32 = 100 and then a size of 1,
// making 101. In chunked_body the extension ;x=y and the trailer T: 1 are dropped, and the first
// chunk's five bytes include a CRLF.
const TFraming framings[] = {
    {"get", "GET /api/v1/status HTTP/1.1\r\nHost: x\r\n\r\n", 0, ""},
    {"bare_line_feeds", "GET / HTTP/1.0\nHost: x\n\n", 0, ""},
    {"length_body", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 0, "hello"},
    {"chunked_body",
     "PUT / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhel\r\n\r\n2\r\nlo\r\n0\r\nT: 1\r\n\r\n",
     0, "hel\r\nlo"},
    {"negative_length", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400, ""},
    {"doubled_length", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 400, ""},
    {"length_list", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 5, 5\r\n\r\nhello", 400, ""},
    {"length_with_chunked", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400,
     ""},
    {"unknown_coding", "PUT / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 501, ""},
    {"chunked_then_gzip", "PUT / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 501, ""},
    {"http2", "GET / HTTP/2.0\r\n\r\n", 400, ""},
    {"http09", "GET /\r\n\r\n", 400, ""},
    {"lower_case_version", "GET / http/1.1\r\n\r\n", 400, ""},
    {"absolute_target", "GET http://x/a?b HTTP/1.1\r\nHost: x\r\n\r\n", 0, ""},
    {"absolute_target_with_user", "GET http://u@x/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, ""},
    {"relative_target", "GET a/b HTTP/1.1\r\nHost: x\r\n\r\n", 400, ""},
    {"no_host", "GET / HTTP/1.1\r\n\r\n", 400, ""},
    {"two_hosts", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, ""},
    {"two_hosts_in_http10", "GET / HTTP/1.0\r\nHost: x\r\nhost: y\r\n\r\n", 400, ""},
    {"http10_without_host", "GET / HTTP/1.0\r\n\r\n", 0, ""},
    {"blank_before_colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400, ""},
    {"folded_header", "GET / HTTP/1.1\r\nHost: x\r\nA: b\r\n c\r\n\r\n", 400, ""},
    {"bad_chunk_size", "PUT / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400, ""},
    {"chunk_longer_than_size", "PUT / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
     400, ""},
    {"length_over_limit", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 101\r\n\r\n", 413, ""},
    {"huge_length", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413, ""},
    // Refused on the size line, before any of the chunk's data.
    {"chunk_over_limit", "PUT / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n", 413, ""},
    {"chunks_add_up_over_limit",
     "PUT / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
     "32\r\n01234567890123456789012345678901234567890123456789\r\n"
     "32\r\n01234567890123456789012345678901234567890123456789\r\n1\r\n",
     413, ""},
};

class HttpFraming : public ::testing::TestWithParam<TFraming> {};

TEST_P(HttpFraming, WholeAndByteByByte) {
    const TFraming& c = GetParam();
    // Pieces of 1, 7 and 1 MiB (the whole input at once), so no result may depend on where reads
    // split.
    for (qsizetype piece : {qsizetype{1}, qsizetype{7}, qsizetype{1 << 20}}) {
        const THttpRequestReader r = Read(c.bytes, piece, 100);
        if (c.status == 0) {
            ASSERT_EQ(r.State(), TState::Done) << piece << " " << r.ErrorMessage().toStdString();
            EXPECT_EQ(r.Body(), QByteArray(c.body)) << piece;
        } else {
            ASSERT_EQ(r.State(), TState::Failed) << piece;
            EXPECT_EQ(r.ErrorStatus(), c.status) << piece;
            EXPECT_FALSE(r.ErrorMessage().isEmpty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpFraming, ::testing::ValuesIn(framings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpFraming, HeadIsHandedOverBeforeTheBody) {
    THttpRequestReader r;
    const QByteArray bytes =
        "PUT /a?b=1 HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer t \r\nExpect: 100-continue\r\nContent-Length: "
        "4\r\n\r\nbody";
    // One Feed with the whole buffer still stops at the blank line, awaiting ReadBody.
    const qsizetype used = r.Feed(bytes.constData(), bytes.size());
    ASSERT_EQ(r.State(), TState::Admitting);
    EXPECT_EQ(bytes.mid(used), "body") << "no body byte is taken before the head is admitted";
    EXPECT_EQ(r.Head().Method, "PUT");
    EXPECT_EQ(r.Head().Target, "/a?b=1");
    // The header name is looked up in lower case, and the value's trailing blank is trimmed.
    EXPECT_EQ(r.Head().Value("authorization"), "Bearer t");
    EXPECT_TRUE(r.Head().ExpectContinue);
    EXPECT_EQ(r.Head().ContentLength, 4);
    EXPECT_EQ(r.Head().Host(), "x");
}

TEST(HttpFraming, AbsoluteTargetNamesTheHost) {
    // The scheme is upper case and still accepted. The target keeps only path and query.
    const THttpRequestReader r = Read("GET HTTP://h:1/api/v1/status?a=b HTTP/1.1\r\nHost: x\r\n\r\n", 1 << 20, 100);
    ASSERT_EQ(r.State(), TState::Done);
    EXPECT_EQ(r.Head().Target, "/api/v1/status?a=b");
    EXPECT_EQ(r.Head().Host(), "h:1") << "the target's authority stands in for Host";
}

TEST(HttpFraming, PipelinedRequestsStayApart) {
    QByteArray rest;
    const QByteArray two = "PUT /1 HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nabGET /2 HTTP/1.1\r\nHost: x\r\n\r\n";
    // With the whole buffer in one piece, Read stops at the end of the first body. The second
    // request is left in rest.
    THttpRequestReader first = Read(two, two.size(), 100, &rest);
    ASSERT_EQ(first.State(), TState::Done);
    EXPECT_EQ(first.Body(), "ab");
    EXPECT_EQ(rest, "GET /2 HTTP/1.1\r\nHost: x\r\n\r\n");
    // Reset makes the same reader ready for the next request on the connection.
    first.Reset();
    first.Feed(rest.constData(), rest.size());
    ASSERT_EQ(first.State(), TState::Admitting);
    EXPECT_EQ(first.Head().Target, "/2");
}

TEST(HttpFraming, KeepAliveFollowsVersionAndConnection) {
    struct {
        const char* bytes;
        bool keep;
    } rows[] = {{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
                {"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false},
                {"GET / HTTP/1.0\r\n\r\n", false},
                {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true}};
    for (const auto& row : rows) {
        const THttpRequestReader r = Read(row.bytes, 1 << 20, 100);
        ASSERT_EQ(r.State(), TState::Done) << row.bytes;
        EXPECT_EQ(r.Head().KeepAlive, row.keep) << row.bytes;
    }
}

TEST(HttpFraming, HeadOver16KiBIsRefusedWithoutHoldingMore) {
    THttpRequestReader r;
    const QByteArray line = "GET / HTTP/1.1\r\nHost: x\r\nX: " + QByteArray(64 * 1024, 'a');
    // A 64 KiB header line that never ends. The reader fails with 431 having taken no more than
    // MaxHead plus 4 bytes, so the rest is never buffered.
    const qsizetype used = r.Feed(line.constData(), line.size());
    EXPECT_EQ(r.State(), TState::Failed);
    EXPECT_EQ(r.ErrorStatus(), 431);
    EXPECT_LE(used, THttpRequestReader::MaxHead + 4);
}

}  // namespace
}  // namespace qvs::test
