/*
 * Exercises TApiRouter against a fake backend, through one table of requests and several focused
 * tests. Each test builds a TApiRequest with Request and passes it either to Handle or to
 * BodyLimit and Refusal, which judge a request from its method, path and headers before the body
 * is read. It then checks the status, headers or body that came back, and what the fake recorded.
 * TFakeBackend keeps its module table and its last call, patch and fault config as public fields,
 * so after Handle a test can see what the router passed on, or that a refused request never
 * reached it. The last tests cover ParseApiListen and the listen and token refusals, where an
 * empty string means the setting is allowed.
 */
#include "http/api_router.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <map>
#include <random>

#include "http/api_bodies.h"
#include "http/api_listen.h"

namespace qvs::test {
namespace {

// Records what the router asked for and answers from a small table of modules.
class TFakeBackend : public TApiBackend {
public:
    // Starts with one module at address 1, in the field order AddModule also uses (address, type,
    // name, addon), so routes naming address 1 find a module and other addresses get a not-found
    // answer.
    std::map<int, TApiModule> modules{{1, {1, 1, "QVS-T2_5.xx", 0}}};
    // Only some methods set this text, and it stays empty until one does; an empty value after a
    // refused request shows the router never called the backend.
    std::string lastCall;
    // Copy of the last patch SetValue was given; it stays default-constructed until a SetValue
    // call reaches a known module.
    TApiValuePatch lastPatch;
    // Copy of the last config SetFaults received; it is stored before the config is judged, so
    // rejected configs are recorded too.
    TApiFaultConfig lastFaults;

    QJsonObject Status() override { return {{"connected", true}}; }
    std::vector<TApiModule> Modules() override {
        std::vector<TApiModule> out;
        for (auto& [a, m] : modules) out.push_back(m);
        return out;
    }
    TApiOutcome AddModule(int address, int type, int addon) override {
        // The call is recorded before the conflict check, so a 409 for a taken address still
        // leaves "add ..." behind.
        lastCall =
            "add " + std::to_string(address) + " " + std::to_string(type) + " " + std::to_string(addon);
        // A second module at the same address yields Conflict, which module_address_taken expects
        // as 409.
        if (modules.count(address)) return TApiOutcome::Fail(TApiResult::Conflict, "taken");
        modules[address] = {address, type, "x", addon};
        return TApiOutcome::Done();
    }
    TApiOutcome RemoveModule(int address) override {
        // map::erase returns 0 for an absent key, so an unknown address becomes NotFound and then
        // 404.
        if (!modules.erase(address)) return TApiOutcome::Fail(TApiResult::NotFound, "no module");
        return TApiOutcome::Done();
    }
    std::optional<std::vector<TApiValue>> Values(int address) override {
        if (!modules.count(address)) return std::nullopt;
        // Every known module answers with the same single temperature row, which is enough for the
        // router to turn into JSON.
        return std::vector<TApiValue>{{TPanel::Temp, 1, 21.5, 2, true, false, false}};
    }
    TApiOutcome SetValue(int address, TPanel panel, int index, const TApiValuePatch& patch) override {
        if (!modules.count(address)) return TApiOutcome::Fail(TApiResult::NotFound, "no module");
        // PanelName turns the parsed panel back into text, so PUT .../values/wood/10 is recorded
        // as "set wood 10".
        lastCall = std::string("set ") + PanelName(panel) + " " + std::to_string(index);
        lastPatch = patch;
        return TApiOutcome::Done();
    }
    std::optional<std::vector<int>> Memory(int address, int from, int count) override {
        if (!modules.count(address)) return std::nullopt;
        lastCall = "memory " + std::to_string(from) + " " + std::to_string(count);
        // The router has already range-checked count, so the cast cannot go negative in the
        // passing cases; from=250&count=6 gives "memory 250 6" and six words, each of value 7.
        return std::vector<int>(static_cast<std::size_t>(count), 7);
    }
    TApiOutcome WriteWord(int address, int index, int value) override {
        if (!modules.count(address)) return TApiOutcome::Fail(TApiResult::NotFound, "no module");
        lastCall = "word " + std::to_string(index) + " " + std::to_string(value);
        return TApiOutcome::Done();
    }
    QJsonObject Faults() override { return {{"enabled", false}}; }
    TApiOutcome SetFaults(const TApiFaultConfig& config) override {
        lastFaults = config;
        // Rules is optional and is checked before it is dereferenced; a first rule of exactly
        // "bad" is the only config this fake rejects, and Invalid becomes 422 in faults_bad_rule.
        if (config.Rules && !config.Rules->empty() && (*config.Rules)[0] == "bad") {
            return TApiOutcome::Fail(TApiResult::Invalid, "rule 1 'bad': unknown kind");
        }
        return TApiOutcome::Done();
    }
    QJsonArray Traffic(std::uint64_t after, int limit) override {
        // Records the values the router derived; a request without query parameters shows up as
        // "traffic 0 1000".
        lastCall = "traffic " + std::to_string(after) + " " + std::to_string(limit);
        return {};
    }
    std::uint64_t TrafficNewest() override { return 0; }
    TApiOutcome Connect() override {
        lastCall = "connect";
        return TApiOutcome::Done();
    }
    TApiOutcome Disconnect() override {
        lastCall = "disconnect";
        return TApiOutcome::Done();
    }
    std::optional<std::string> ValuesCsv(int address) override {
        if (!modules.count(address)) return std::nullopt;
        return std::string("panel,index\r\n");
    }
    TApiOutcome ImportValuesCsv(int address, const std::string& csv) override {
        if (!modules.count(address)) return TApiOutcome::Fail(TApiResult::NotFound, "no module");
        lastCall = "import " + csv;
        // Any CSV text containing "bad" fails as Invalid, which values_csv_bad_row expects as 422.
        if (csv.find("bad") != std::string::npos) return TApiOutcome::Fail(TApiResult::Invalid, "row 2: bad");
        return TApiOutcome::Done();
    }
    // Reports whether a KilnLoad call has succeeded on this instance.
    QJsonObject KilnStatus() override { return {{"loaded", loaded}}; }
    TApiOutcome KilnLoad(const std::string& text) override {
        lastCall = "load";
        // Text without a '[' is refused, so "[[module]]..." loads while "address = " fails with
        // 422.
        if (text.find('[') == std::string::npos)
            return TApiOutcome::Fail(TApiResult::Invalid, "run:1: no module");
        loaded = true;
        return TApiOutcome::Done();
    }
    TApiOutcome KilnControl(TKilnCommand command) override {
        // The command is recorded before the loaded check, so kiln_play_without_run expects both a
        // 409 and the call text "play".
        lastCall = command == TKilnCommand::Play ? "play" : command == TKilnCommand::Pause ? "pause" : "stop";
        if (!loaded) return TApiOutcome::Fail(TApiResult::Conflict, "no kiln run is loaded");
        return TApiOutcome::Done();
    }
    TApiOutcome KilnSpeed(std::optional<double> speed) override {
        // A null speed means "use the file's speed"; a number is cut to an int, so 60 becomes
        // "speed 60".
        lastCall = speed ? "speed " + std::to_string(static_cast<int>(*speed)) : "speed file";
        return TApiOutcome::Done();
    }
    // Starts false, so every fresh backend has no run loaded until KilnLoad succeeds.
    bool loaded = false;
};

// Splits the target at the first '?' into Path and Query:
// "/api/v1/modules/1/memory?from=250&count=6" gives the path "/api/v1/modules/1/memory" and the
// parameters from and count.
TApiRequest Request(const char* method, const char* target, const char* body = "") {
    TApiRequest r;
    r.Method = method;
    const QString t = QString::fromLatin1(target);
    const qsizetype q = t.indexOf('?');
    r.Path = q < 0 ? t : t.left(q);
    if (q >= 0) r.Query = QUrlQuery(t.mid(q + 1));
    r.Body = body;
    // Host and ContentType default to a loopback host and JSON, so route tests pass the host and
    // content-type checks; tests of those checks overwrite the fields.
    r.Host = "127.0.0.1:8080";
    r.ContentType = "application/json";
    return r;
}

struct TCase {
    const char* name;
    const char* method;
    const char* target;
    const char* body;
    int status;
    // Expected HTTP status for the request.
    const char* call;  // what the backend was asked, "" when it need not be checked
};

class ApiRouterCases : public ::testing::TestWithParam<TCase> {};

// Each case gets a fresh backend and a router with an empty token, so no case sees state left by
// another.
TEST_P(ApiRouterCases, AnswersWithItsStatus) {
    const TCase& c = GetParam();
    TFakeBackend backend;
    TApiRouter router(backend, "");
    const TApiResponse response = router.Handle(Request(c.method, c.target, c.body));
    EXPECT_EQ(response.Status, c.status) << response.Body.toStdString();
    // Call text is compared only when the case gives one.
    if (*c.call) {
        EXPECT_EQ(backend.lastCall, c.call);
    }
    // Error answers must also be valid JSON whenever the router labels them so.
    if (response.ContentType == "application/json") {
        QJsonParseError error{};
        QJsonDocument::fromJson(response.Body, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << "every JSON answer parses";
    }
}

// The expected statuses map as follows: 201 for a created module, 400 for a body that is
// malformed, of the wrong JSON type or has an unknown field, 404 for an unknown module, panel,
// index or path, 409 from Conflict, 422 from Invalid or from a value out of range, and 405 for a
// method the path lacks.
const TCase cases[] = {
    {"status", "GET", "/api/v1/status", "", 200, ""},
    {"modules_listed", "GET", "/api/v1/modules", "", 200, ""},
    {"module_added", "POST", "/api/v1/modules", R"({"address":2,"type":6,"addon":0})", 201, "add 2 6 0"},
    {"module_addon_optional", "POST", "/api/v1/modules", R"({"address":3,"type":5})", 201, "add 3 5 0"},
    {"module_address_taken", "POST", "/api/v1/modules", R"({"address":1,"type":6})", 409, ""},
    {"module_type_out_of_range", "POST", "/api/v1/modules", R"({"address":2,"type":9})", 422, ""},
    {"module_type_missing", "POST", "/api/v1/modules", R"({"address":2})", 400, ""},
    {"module_type_not_whole", "POST", "/api/v1/modules", R"({"address":2,"type":1.5})", 400, ""},
    {"module_unknown_field", "POST", "/api/v1/modules", R"({"address":2,"type":1,"x":1})", 400, ""},
    // What GET gives can be sent back: the fields the server writes are taken and ignored.
    {"module_read_back", "POST", "/api/v1/modules",
     R"({"address":2,"type":6,"name":"QVS-RF_6.xx","addon":0,"running":true})", 201, "add 2 6 0"},
    {"module_malformed_json", "POST", "/api/v1/modules", R"({"address":2,)", 400, ""},
    {"module_body_not_object", "POST", "/api/v1/modules", "[1,2]", 400, ""},
    {"module_removed", "DELETE", "/api/v1/modules/1", "", 200, ""},
    {"module_remove_unknown", "DELETE", "/api/v1/modules/9", "", 404, ""},
    {"module_remove_not_number", "DELETE", "/api/v1/modules/-1", "", 404, ""},
    {"values_listed", "GET", "/api/v1/modules/1/values", "", 200, ""},
    {"values_unknown_module", "GET", "/api/v1/modules/2/values", "", 404, ""},
    {"value_set", "PUT", "/api/v1/modules/1/values/wood/10", R"({"value":12.5,"state":"active"})", 200,
     "set wood 10"},
    {"value_empty_patch", "PUT", "/api/v1/modules/1/values/temp/1", "{}", 200, "set temp 1"},
    {"value_unknown_panel", "PUT", "/api/v1/modules/1/values/air/1", "{}", 404, ""},
    {"value_index_past_panel", "PUT", "/api/v1/modules/1/values/temp/5", "{}", 404, ""},
    {"value_index_zero", "PUT", "/api/v1/modules/1/values/wood/0", "{}", 404, ""},
    {"value_unknown_module", "PUT", "/api/v1/modules/4/values/temp/1", "{}", 404, ""},
    // The range is the stored type's, the same as a CSV file's.
    {"value_in_the_stored_range", "PUT", "/api/v1/modules/1/values/temp/1", R"({"value":-3276.8})", 200,
     "set temp 1"},
    {"value_above_range", "PUT", "/api/v1/modules/1/values/temp/1", R"({"value":3276.76})", 422, ""},
    {"value_not_number", "PUT", "/api/v1/modules/1/values/temp/1", R"({"value":"20"})", 400, ""},
    {"value_row_read_back", "PUT", "/api/v1/modules/1/values/temp/1",
     R"({"panel":"temp","index":1,"value":20.5,"state":"active","ready":true,"error":false,"follow":false})", 200,
     "set temp 1"},
    {"value_unknown_field", "PUT", "/api/v1/modules/1/values/temp/1", R"({"value":1,"x":1})", 400, ""},
    {"value_unknown_state", "PUT", "/api/v1/modules/1/values/temp/1", R"({"state":"on"})", 400, ""},
    {"value_flag_not_bool", "PUT", "/api/v1/modules/1/values/temp/1", R"({"ready":1})", 400, ""},
    {"memory_whole", "GET", "/api/v1/modules/1/memory", "", 200, "memory 0 256"},
    {"memory_range", "GET", "/api/v1/modules/1/memory?from=250&count=6", "", 200, "memory 250 6"},
    {"memory_past_end", "GET", "/api/v1/modules/1/memory?from=250&count=7", "", 422, ""},
    {"memory_from_not_number", "GET", "/api/v1/modules/1/memory?from=x", "", 422, ""},
    {"memory_unknown_module", "GET", "/api/v1/modules/3/memory", "", 404, ""},
    {"word_written", "PUT", "/api/v1/modules/1/memory/10", R"({"value":4660})", 200, "word 10 4660"},
    {"word_negative", "PUT", "/api/v1/modules/1/memory/10", R"({"value":-1})", 200, "word 10 -1"},
    {"word_out_of_range", "PUT", "/api/v1/modules/1/memory/10", R"({"value":65536})", 422, ""},
    {"word_index_past_memory", "PUT", "/api/v1/modules/1/memory/256", R"({"value":1})", 404, ""},
    {"faults_read", "GET", "/api/v1/faults", "", 200, ""},
    {"faults_set", "PUT", "/api/v1/faults", R"({"enabled":true,"seed":7,"rules":["silent:p=0.2"]})", 200, ""},
    {"faults_bad_rule", "PUT", "/api/v1/faults", R"({"rules":["bad"]})", 422, ""},
    {"faults_read_back", "PUT", "/api/v1/faults",
     R"({"enabled":true,"seed":"7","rules":["silent"],"rule_enabled":[false],"counters":[3]})", 200, ""},
    {"faults_rule_enabled_not_flags", "PUT", "/api/v1/faults", R"({"rule_enabled":[1]})", 400, ""},
    {"faults_unknown_field", "PUT", "/api/v1/faults", R"({"enabled":true,"follow":true})", 400, ""},
    {"faults_rules_not_texts", "PUT", "/api/v1/faults", R"({"rules":[1]})", 400, ""},
    {"traffic_default", "GET", "/api/v1/traffic", "", 200, "traffic 0 1000"},
    {"traffic_after", "GET", "/api/v1/traffic?after=41&limit=5", "", 200, "traffic 41 5"},
    {"traffic_limit_too_large", "GET", "/api/v1/traffic?limit=10001", "", 422, ""},
    {"connect", "POST", "/api/v1/connect", "", 200, "connect"},
    {"disconnect", "POST", "/api/v1/disconnect", "", 200, "disconnect"},
    {"openapi", "GET", "/api/v1/openapi.json", "", 200, ""},
    {"kiln_status", "GET", "/api/v1/kiln", "", 200, ""},
    {"kiln_load", "PUT", "/api/v1/kiln/run", "[[module]]\naddress = 1\n", 200, "load"},
    {"kiln_load_bad_file", "PUT", "/api/v1/kiln/run", "address = ", 422, "load"},
    {"kiln_play_without_run", "POST", "/api/v1/kiln/play", "", 409, "play"},
    {"kiln_stop_without_run", "POST", "/api/v1/kiln/stop", "", 409, "stop"},
    {"kiln_speed", "PUT", "/api/v1/kiln/speed", R"({"speed":60})", 200, "speed 60"},
    {"kiln_speed_of_the_file", "PUT", "/api/v1/kiln/speed", R"({"speed":null})", 200, "speed file"},
    {"kiln_speed_too_fast", "PUT", "/api/v1/kiln/speed", R"({"speed":3601})", 422, ""},
    {"kiln_speed_missing", "PUT", "/api/v1/kiln/speed", "{}", 400, ""},
    {"values_csv_export", "GET", "/api/v1/modules/1/values.csv", "", 200, ""},
    {"values_csv_unknown_module", "GET", "/api/v1/modules/7/values.csv", "", 404, ""},
    {"values_csv_import", "PUT", "/api/v1/modules/1/values.csv", "temp,1", 200, "import temp,1"},
    {"values_csv_bad_row", "PUT", "/api/v1/modules/1/values.csv", "bad", 422, ""},
    {"unknown_path", "GET", "/api/v1/nothing", "", 404, ""},
    {"outside_prefix", "GET", "/status", "", 404, ""},
    {"wrong_method", "DELETE", "/api/v1/status", "", 405, ""},
};

// Each instance is named after its case, so case names must be unique and made only of letters,
// digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Routes, ApiRouterCases, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApiRouter, WrongMethodNamesTheAllowedOnes) {
    TFakeBackend backend;
    TApiRouter router(backend, "");
    // The Allow header lists the path's methods, HEAD included because HEAD is answered as GET.
    EXPECT_EQ(router.Handle(Request("DELETE", "/api/v1/faults")).Allow, "GET, HEAD, PUT");
}

// A PUT naming only "error" must leave every other patch field unset, so the backend changes
// nothing else.
TEST(ApiRouter, PatchKeepsFieldsLeftOut) {
    TFakeBackend backend;
    TApiRouter router(backend, "");
    // The emc panel at index 2 is used with a body that has only the error flag.
    router.Handle(Request("PUT", "/api/v1/modules/1/values/emc/2", R"({"error":true})"));
    EXPECT_FALSE(backend.lastPatch.Value);
    EXPECT_FALSE(backend.lastPatch.State);
    EXPECT_FALSE(backend.lastPatch.Ready);
    EXPECT_EQ(backend.lastPatch.Error, true);
}

// A JSON number read as a double cannot hold every 64-bit value, so the seed is sent as a string
// and must arrive as the full unsigned maximum.
TEST(ApiRouter, LargeSeedTravelsAsText) {
    TFakeBackend backend;
    TApiRouter router(backend, "");
    router.Handle(Request("PUT", "/api/v1/faults", R"({"seed":"18446744073709551615"})"));
    EXPECT_EQ(backend.lastFaults.Seed, 18446744073709551615ULL);
}

TEST(ApiRouter, ReadOnlyFieldsAreIgnoredAndRuleFlagsTaken) {
    TFakeBackend backend;
    TApiRouter router(backend, "");
    // counters is written by the server and ignored on input, while rule_enabled is taken as one
    // flag per rule.
    router.Handle(Request("PUT", "/api/v1/faults", R"({"rules":["silent","drop"],"rule_enabled":[true,false],"counters":[1,2]})"));
    ASSERT_TRUE(backend.lastFaults.RuleEnabled);
    EXPECT_EQ(*backend.lastFaults.RuleEnabled, (std::vector<bool>{true, false}));
    // A second PUT without rule_enabled leaves it unset rather than keeping the earlier flags.
    router.Handle(Request("PUT", "/api/v1/faults", R"({"enabled":true})"));
    EXPECT_FALSE(backend.lastFaults.RuleEnabled) << "without the field the flags are not touched";
}

TEST(ApiRouter, BodyOver64KiBIsRefused) {
    TFakeBackend backend;
    TApiRouter router(backend, "");
    TApiRequest r = Request("PUT", "/api/v1/faults");
    // Even with the body already present, Handle refuses one byte over ApiMaxBody with 413; the
    // content of the body does not matter.
    r.Body = QByteArray(ApiMaxBody + 1, ' ');
    EXPECT_EQ(router.Handle(r).Status, 413);
}

// Run files and value tables may take up to 1 MiB; the limit is known before the body is read.
TEST(ApiRouter, FileRoutesTakeAMebibyte) {
    TFakeBackend backend;
    TApiRouter router(backend, "");
    struct {
        const char* method;
        const char* path;
        qint64 limit;
    } rows[] = {{"PUT", "/api/v1/kiln/run", ApiMaxFileBody},
                {"PUT", "/api/v1/modules/1/values.csv", ApiMaxFileBody},
                {"GET", "/api/v1/modules/1/values.csv", ApiMaxBody},
                {"PUT", "/api/v1/faults", ApiMaxBody},
                {"PUT", "/api/v1/nothing", ApiMaxBody}};
    for (const auto& row : rows) {
        // BodyLimit picks the limit from the method and path alone: only the PUT file routes get
        // ApiMaxFileBody, while a GET of the same CSV path and unknown paths get ApiMaxBody.
        EXPECT_EQ(router.BodyLimit(row.method, row.path), row.limit) << row.path;
        TApiRequest head = Request(row.method, row.path);
        // A declared length equal to the limit is accepted and one byte more is refused with 413,
        // before any body exists.
        EXPECT_FALSE(router.Refusal(head, row.limit)) << row.path;
        ASSERT_TRUE(router.Refusal(head, row.limit + 1)) << row.path;
        EXPECT_EQ(router.Refusal(head, row.limit + 1)->Status, 413) << row.path;
    }
    TApiRequest run = Request("PUT", "/api/v1/kiln/run");
    // Exactly ApiMaxFileBody bytes, starting with '[' so the fake's load succeeds and the answer
    // is 200.
    run.Body = "[" + QByteArray(ApiMaxFileBody - 1, ' ');
    EXPECT_EQ(router.Handle(run).Status, 200);
}

TEST(ApiRouter, HeadAnswersAsGet) {
    TFakeBackend backend;
    TApiRouter router(backend, "");
    const TApiResponse get = router.Handle(Request("GET", "/api/v1/modules/1/values.csv"));
    const TApiResponse head = router.Handle(Request("HEAD", "/api/v1/modules/1/values.csv"));
    EXPECT_EQ(head.Status, get.Status);
    // HEAD gets the same body as GET so the server can report its length.
    EXPECT_EQ(head.Body, get.Body) << "the server leaves the body out, and needs its length";
    EXPECT_EQ(head.ContentType, "text/csv; charset=utf-8");
    // play accepts only POST, so HEAD, which stands in for GET, is refused with 405.
    EXPECT_EQ(router.Handle(Request("HEAD", "/api/v1/kiln/play")).Status, 405);
}

TEST(ApiRouter, TokenGuardsEveryPath) {
    TFakeBackend backend;
    // With a token set, only an exact "Bearer <token>" header passes; a lower-case scheme,
    // trailing space, another scheme or a missing header all give 401.
    TApiRouter router(backend, "s3cret");
    struct {
        const char* header;
        int status;
    } rows[] = {{"", 401},
                {"Bearer wrong", 401},
                {"Bearer s3cret", 200},
                {"bearer s3cret", 401},
                {"Bearer s3cret ", 401},
                {"Basic s3cret", 401}};
    for (const auto& row : rows) {
        TApiRequest r = Request("GET", "/api/v1/status");
        r.Authorization = row.header;
        EXPECT_EQ(router.Handle(r).Status, row.status) << row.header;
    }
    TApiRequest unknown = Request("GET", "/api/v1/nothing");
    // An unknown path gives 401 rather than 404, so the token is checked before routing.
    EXPECT_EQ(router.Handle(unknown).Status, 401) << "paths are not revealed without the token";
}

// A page the user opens may send requests to the loopback address, or have its own name rebound
// to it: without a token the Host names this server, and a change needs the page to be this
// server's own and a JSON body to be sent as one.
TEST(ApiRouter, ForeignPagesAreRefused) {
    // Without a token, Host must be loopback, "localhost" in any case, the IPv6 loopback, another
    // address literal in full dotted form, or a configured name (case-insensitive, trailing dot
    // allowed). With a token, any Host is accepted. A change needs no Origin or the same origin,
    // port 80 counting as the default. A body-taking JSON route needs a JSON type, parameters
    // allowed. A bodiless POST accepts no type but refuses form types, and a file route takes any
    // type.
    struct {
        const char* name;
        const char* token;
        const char* method;
        const char* path;
        const char* host;
        const char* origin;
        const char* contentType;
        int status;
    } rows[] = {
        {"loopback_address", "", "GET", "/api/v1/status", "127.0.0.1:8080", "", "", 200},
        {"localhost", "", "GET", "/api/v1/status", "LocalHost:8080", "", "", 200},
        {"ipv6_loopback", "", "GET", "/api/v1/status", "[::1]:8080", "", "", 200},
        {"other_address", "", "GET", "/api/v1/status", "192.168.1.5", "", "", 200},
        {"configured_name", "", "GET", "/api/v1/status", "kiln.lan:8080", "", "", 200},
        {"configured_name_with_dot", "", "GET", "/api/v1/status", "KILN.lan.:8080", "", "", 200},
        {"http10_without_host", "", "GET", "/api/v1/status", "", "", "", 200},
        {"rebound_name", "", "GET", "/api/v1/status", "evil.example:8080", "", "", 403},
        {"address_lookalike_name", "", "GET", "/api/v1/status", "127.0.0.1.evil.example", "", "", 403},
        {"short_address_form", "", "GET", "/api/v1/status", "127.1:8080", "", "", 403},
        {"two_colons", "", "GET", "/api/v1/status", "localhost:1:2", "", "", 403},
        {"rebound_name_put", "", "PUT", "/api/v1/modules/1/memory/3", "evil.example:8080",
         "http://evil.example:8080", "application/json", 403},
        {"name_checked_by_token_instead", "s3cret", "GET", "/api/v1/status", "qvs-sim:8080", "", "", 200},
        {"same_origin_change", "", "POST", "/api/v1/modules", "127.0.0.1:8080", "http://127.0.0.1:8080",
         "application/json", 201},
        {"same_origin_default_port", "", "POST", "/api/v1/connect", "localhost", "http://localhost:80", "",
         200},
        {"cross_origin_change", "", "POST", "/api/v1/modules", "127.0.0.1:8080", "http://evil.example",
         "application/json", 403},
        {"cross_origin_change_with_token", "s3cret", "POST", "/api/v1/disconnect", "127.0.0.1:8080",
         "http://evil.example", "", 403},
        {"other_port_is_another_origin", "", "POST", "/api/v1/connect", "127.0.0.1:8080",
         "http://127.0.0.1:9090", "", 403},
        {"opaque_origin_change", "", "POST", "/api/v1/connect", "127.0.0.1:8080", "null", "", 403},
        {"cross_origin_read", "", "GET", "/api/v1/status", "127.0.0.1:8080", "http://evil.example", "", 200},
        {"the_reported_request", "", "POST", "/api/v1/modules", "evil.example:8080", "http://evil.example",
         "text/plain", 403},
        {"json_route_as_text", "", "POST", "/api/v1/modules", "127.0.0.1:8080", "", "text/plain", 415},
        {"json_route_without_type", "", "PUT", "/api/v1/faults", "127.0.0.1:8080", "", "", 415},
        {"json_with_charset", "", "POST", "/api/v1/modules", "127.0.0.1:8080", "",
         "Application/JSON; charset=utf-8", 201},
        {"form_post_without_body", "", "POST", "/api/v1/disconnect", "127.0.0.1:8080", "",
         "application/x-www-form-urlencoded", 415},
        {"multipart_form_post", "", "POST", "/api/v1/kiln/stop", "127.0.0.1:8080", "",
         "multipart/form-data; boundary=x", 415},
        {"bare_post", "", "POST", "/api/v1/disconnect", "127.0.0.1:8080", "", "", 200},
        {"file_route_any_type", "", "PUT", "/api/v1/modules/1/values.csv", "127.0.0.1:8080", "",
         "application/x-www-form-urlencoded", 200},
    };
    for (const auto& row : rows) {
        TFakeBackend backend;
        TApiRouter router(backend, row.token);
        // Adds "kiln.lan" as a name accepted in Host when there is no token.
        router.SetAllowedHosts({"kiln.lan"});
        // Rows sent as JSON get a body matching the route: a module body for paths ending in
        // "modules", otherwise {"value":1}.
        const bool json = QByteArray(row.contentType).toLower().contains("json");
        TApiRequest r = Request(row.method, row.path,
                                json ? (QByteArray(row.path).endsWith("modules") ? R"({"address":2,"type":1})"
                                                                                 : R"({"value":1})")
                                     : "");
        r.Host = row.host;
        r.Origin = row.origin;
        r.ContentType = row.contentType;
        if (*row.token) r.Authorization = QByteArray("Bearer ") + row.token;
        const TApiResponse answer = router.Handle(r);
        EXPECT_EQ(answer.Status, row.status) << row.name << ": " << answer.Body.toStdString();
        if (row.status >= 400) {
            // Refused rows must not reach the backend at all.
            EXPECT_EQ(backend.lastCall, "") << row.name << " reached the backend";
        }
        // Refusal with a zero length must already give the 403 and 415 answers, because host,
        // origin and content-type checks need only headers; other statuses come only after the
        // body.
        const auto early = router.Refusal(r, 0);
        EXPECT_EQ(early.has_value(), row.status == 403 || row.status == 415)
            << row.name << ": refused before the body is read";
    }
}

// For every route the router serves, the OpenAPI entry under the same path and the lower-case
// method must have an operationId, a description, and the 401, 403, 405 and 413 responses any
// route can give.
TEST(ApiRouter, OpenApiDescribesEveryRoute) {
    TFakeBackend backend;
    TApiRouter router(backend, "");
    const QJsonObject paths = QJsonDocument::fromJson(OpenApiDocument()).object().value("paths").toObject();
    for (const auto& route : router.Routes()) {
        const QJsonObject op =
            paths.value(route.Path).toObject().value(QString(route.Method).toLower()).toObject();
        const std::string name = route.Method.toStdString() + " " + route.Path.toStdString();
        EXPECT_FALSE(op.value("operationId").toString().isEmpty()) << name;
        EXPECT_FALSE(op.value("description").toString().isEmpty()) << name;
        for (const char* status : {"401", "403", "405", "413"}) {
            EXPECT_TRUE(op.value("responses").toObject().contains(status)) << name << " " << status;
        }
    }
}

// The fixed seed replays the same 1000 requests on each run: random bytes up to 63 long, NULs
// included, sent with methods such as PATCH to paths such as an empty segment or "%00". Any status
// below 500 passes.
TEST(ApiRouter, RandomRequestsNeverBreakIt) {
    TFakeBackend backend;
    TApiRouter router(backend, "");
    std::mt19937 rng(12345);
    const char* methods[] = {"GET", "PUT", "POST", "DELETE", "PATCH"};
    const char* paths[] = {"/api/v1/modules/1/values/temp/1",
                           "/api/v1/modules",
                           "/api/v1/faults",
                           "/api/v1/modules/1/memory/3",
                           "/api/v1/traffic",
                           "/api/v1//",
                           "/api/v1/modules/%00"};
    for (int i = 0; i < 1000; ++i) {
        QByteArray body(static_cast<int>(rng() % 64), '\0');
        for (auto& c : body) c = static_cast<char>(rng());
        // Index ranges match the array sizes, 5 methods and 7 paths.
        TApiRequest r = Request(methods[rng() % 5], paths[rng() % 7]);
        r.Body = body;
        const int status = router.Handle(r).Status;
        EXPECT_TRUE(status < 500) << status;
    }
}

// One input for ParseApiListen; host and port are checked only when ok is true.
struct TListenCase {
    const char* text;
    bool ok;
    const char* host;
    int port;
};

TEST(ApiListen, ParsesHostAndPort) {
    const TListenCase rows[] = {{"8080", true, "127.0.0.1", 8080},
                                {"0.0.0.0:9000", true, "0.0.0.0", 9000},
                                {"localhost:1", true, "127.0.0.1", 1},
                                {"[::1]:8080", true, "::1", 8080},
                                {"[::ffff:127.0.0.1]:8080", true, "127.0.0.1", 8080},
                                {"8080x", false, "", 0},
                                {"host.example:80", false, "", 0},
                                {"127.0.0.1:0", true, "127.0.0.1", 0},
                                {"127.0.0.1:65536", false, "", 0},
                                {"", false, "", 0}};
    for (const auto& row : rows) {
        const auto parsed = ParseApiListen(row.text);
        // ParseApiListen returns a variant, and holding TApiListen means the text parsed.
        ASSERT_EQ(std::holds_alternative<TApiListen>(parsed), row.ok) << row.text;
        if (!row.ok) continue;
        const auto& listen = std::get<TApiListen>(parsed);
        EXPECT_EQ(listen.Host.toString().toStdString(), row.host) << row.text;
        EXPECT_EQ(listen.Port, row.port) << row.text;
    }
}

TEST(ApiListen, OtherAddressNeedsAToken) {
    // Binding every address without a token is refused, while a token or a loopback bind is
    // accepted.
    const auto any = std::get<TApiListen>(ParseApiListen("0.0.0.0:9000"));
    const auto loopback = std::get<TApiListen>(ParseApiListen("9000"));
    EXPECT_FALSE(ApiListenRefusal(any, "").empty());
    EXPECT_TRUE(ApiListenRefusal(any, "t").empty());
    EXPECT_TRUE(ApiListenRefusal(loopback, "").empty());
}

TEST(ApiListen, TokenMustSurviveAHeader) {
    // A token with leading or trailing spaces, a tab or a newline is refused, since the header
    // check compares it exactly; an inner space and the empty no-token value are allowed.
    for (const char* bad : {" ", "   ", " s3cret", "s3cret ", "s3\tcret", "s3\ncret"}) {
        EXPECT_FALSE(ApiTokenRefusal(bad).empty()) << "'" << bad << "'";
    }
    for (const char* good : {"", "s3cret", "two words"}) EXPECT_TRUE(ApiTokenRefusal(good).empty()) << good;
}

}  // namespace
}  // namespace qvs::test
