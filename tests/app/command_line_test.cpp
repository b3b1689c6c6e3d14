/*
 * Checks ParseCommandLine against a table of argument lists, each compared by a one-line summary
 * of the parsed options. It also checks that the man page and the README list exactly the options
 * of the program's own option table, in the same order.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "app/headless.h"
#include "support/option_docs.h"

namespace qvs {
namespace {

// Everything a command line sets, in one line, so a table row states the whole outcome.
std::string Outcome(const TCommandLine& c) {
    // Fields are printed only when they differ from their defaults, in a fixed order, so each
    // expected string reads as the whole outcome.
    std::ostringstream out;
    if (c.Headless) out << " headless";
    if (c.Trace) out << " trace";
    if (c.Help) out << " help";
    if (c.Version) out << " version";
    if (!c.TraceFile.empty()) out << " trace-file=" << c.TraceFile;
    if (!c.PcapFile.empty()) out << " pcap-file=" << c.PcapFile;
    if (!c.VirtualPort.empty()) out << " virtual-port=" << c.VirtualPort;
    // The mode is compared against a default-constructed access and printed in octal, so 0660
    // prints as " mode=0660" and the default mode prints nothing.
    if (c.VirtualPortAccess.Mode != TVirtualPortAccess{}.Mode) out << " mode=0" << std::oct << c.VirtualPortAccess.Mode << std::dec;
    // A negative group means none was given.
    if (c.VirtualPortAccess.Group >= 0) out << " group=" << c.VirtualPortAccess.Group;
    if (!c.Port.empty()) out << " port=" << c.Port;
    for (const TAddressBlock& b : c.LineAllow) out << " line-allow/" << int(b.PrefixBits) << (b.V6 ? "v6" : "");
    if (c.LinePacing) out << " line-pacing";
    if (!c.ApiListen.empty()) out << " api=" << c.ApiListen;
    if (!c.ApiToken.empty()) out << " api-token=" << c.ApiToken;
    if (!c.RunFile.empty()) out << " run=" << c.RunFile;
    if (c.Speed) out << " speed=" << *c.Speed;
    if (!c.Language.empty()) out << " lang=" << c.Language;
    for (const std::string& rule : c.Faults.Rules) out << " fault=" << rule;
    if (c.Faults.Seed) out << " seed=" << *c.Faults.Seed;
    for (const TModuleSpec& m : c.Modules) {
        out << " module=" << int(m.Address) << ':' << int(m.Type) << ':' << int(m.AddOn);
    }
    for (const std::string& arg : c.StartArgs) out << " [" << arg << ']';
    if (!c.Error.empty()) out << " error: " << c.Error;
    // This drops the leading space, and an untouched command line gives an empty string.
    return out.str().empty() ? "" : out.str().substr(1);
}

// Each form an option is written in, the values that look like options, and the first fault winning.
TEST(CommandLine, EachOptionInEachOfItsForms) {
    struct Row {
        std::vector<std::string> args;
        std::string outcome;
    };
    // Notable rows: "--trace-file" takes the next argument even when it looks like an option, "-h"
    // sets help while "-h2" passes through, and "--" hands everything after it to the start-up. A
    // repeated "--lang" keeps the last value. An invalid value is still stored beside its error,
    // as with "de", and unknown options, --speed without --run and --port together with
    // --virtual-port are all reported.
    const Row rows[] = {
        {{}, ""},
        {{"--headless", "--trace", "--version", "-h"}, "headless trace help version"},
        {{"--help"}, "help"},
        {{"--headless=yes"}, "error: unknown option '--headless=yes'"},
        {{"--trace-file", "t.jsonl", "--pcap-file=c.pcapng"}, "trace-file=t.jsonl pcap-file=c.pcapng"},
        {{"--trace-file=--trace"}, "trace-file=--trace"},
        {{"--trace-file", "--headless"}, "trace-file=--headless"},
        {{"--trace-file"}, "error: --trace-file needs a file path"},
        {{"--pcap-file="}, "error: --pcap-file needs a file path"},
        {{"--virtual-port", "/tmp/m", "--headless"}, "headless virtual-port=/tmp/m"},
        {{"--virtual-port=/tmp/m"}, "virtual-port=/tmp/m"},
        {{"--virtual-port"}, "error: --virtual-port needs a path"},
        {{"--virtual-port-mode", "660"}, "mode=0660"},
        {{"--virtual-port-mode=0777"}, "mode=0777"},
        {{"--virtual-port-mode", "0400"},
         "error: --virtual-port-mode '0400' is not an octal mode from 0600 to 0777 (e.g. 0660)"},
        {{"--virtual-port-mode", "04660"},
         "error: --virtual-port-mode '04660' is not an octal mode from 0600 to 0777 (e.g. 0660)"},
        {{"--virtual-port-mode", "0680"},
         "error: --virtual-port-mode '0680' is not an octal mode from 0600 to 0777 (e.g. 0660)"},
        {{"--virtual-port-group", std::to_string(getegid())}, "group=" + std::to_string(getegid())},
        {{"--virtual-port-group", "no-such-group-qvs"},
         "error: --virtual-port-group 'no-such-group-qvs' is no group of this system"},
        {{"--port", "tcp:4001", "--line-allow", "192.0.2.0/24", "--line-allow=2001:db8::/32"},
         "port=tcp:4001 line-allow/24 line-allow/32v6"},
        {{"--port=rfc2217:0.0.0.0:2217", "--line-pacing", "wire"}, "port=rfc2217:0.0.0.0:2217 line-pacing"},
        {{"--port"}, "error: --port needs a port name"},
        {{"--port", "tcp:1", "--virtual-port", "/tmp/m"},
         "virtual-port=/tmp/m port=tcp:1 error: --port and --virtual-port both name the line's port: give one"},
        {{"--line-allow", "10.0.0.0/33"}, "error: --line-allow '10.0.0.0/33' is not an address or ADDRESS/BITS"},
        {{"--line-allow"}, "error: option '--line-allow' needs a value"},
        {{"--line-pacing", "on"}, "error: --line-pacing takes one value: wire"},
        {{"--api", "8080", "--api-token=abc"}, "api=8080 api-token=abc"},
        {{"--api=0.0.0.0:1"}, "api=0.0.0.0:1"},
        {{"--api"}, "error: --api needs [HOST:]PORT"},
        {{"--api-token", ""}, "error: --api-token needs a token"},
        {{"--api-tok", "x"}, "[x] error: unknown option '--api-tok'"},
        {{"--lang", "en", "--lang=sr"}, "lang=sr"},
        {{"--lang"}, "error: --lang needs a language (en or sr)"},
        {{"--lang", "de"}, "lang=de error: --lang 'de' is not a language of the window: use en or sr"},
        {{"--fault", "silent", "--fault=delay:ms=5", "--fault-seed", "7"},
         "fault=silent fault=delay:ms=5 seed=7"},
        {{"--fault-seed=18446744073709551615"}, "seed=18446744073709551615"},
        {{"--fault"}, "error: option '--fault' needs a value"},
        {{"--fault-seed"}, "error: option '--fault-seed' needs a value"},
        {{"--fault-seed=-3"},
         "error: --fault-seed needs a whole number from 0 to 18446744073709551615, not '-3'"},
        {{"--run", "a.toml", "--speed=60"}, "run=a.toml speed=60"},
        {{"--speed", "2.5", "--run=a.toml"}, "run=a.toml speed=2.5"},
        {{"--run="}, "error: option '--run' needs a value"},
        {{"--speed"}, "error: option '--speed' needs a value"},
        {{"--speed", "0"}, "error: --speed '0' is not a number from 1 to 3600"},
        {{"--speed", "60"}, "speed=60 error: --speed needs --run"},
        {{"--module", "2:6", "--module=9:5:2"}, "module=2:6:0 module=9:5:2"},
        {{"--module"}, "error: --module: '' is not ADDR:TYPE[:ADDON]"},
        {{"--module", "0:5"}, "error: --module: module address '0' is not a number from 1 to 255"},
        // The start-up's own parameters pass through as they stand.
        {{"-r", "-R", "-cx.cli", "plain", "-x"}, "[-r] [-R] [-cx.cli] [plain] [-x]"},
        {{"-c", "my settings.cli", "--headless"}, "headless [-c] [my settings.cli]"},
        {{"-c", "--headless"}, "headless [-c]"},
        {{"-c", ""}, "[-c] []"},
        {{"-c"}, "[-c]"},
        {{"-h2"}, "[-h2]"},
        {{"--trace", "--", "--headless", "-c", "x"}, "trace [--headless] [-c] [x]"},
        // The first fault is the one reported; the options after it are still read.
        {{"--bogus", "--lang", "de", "--headless"}, "headless lang=de error: unknown option '--bogus'"},
        {{"--fault", "delay:ms=0", "--fault", "silent"},
         "fault=delay:ms=0 fault=silent error: Rule \"delay:ms=0\": key \"ms\" must be a whole number "
         "from 1 to 60000."},
    };
    for (const Row& row : rows) {
        std::string args;
        // The quoted arguments only label a failing row.
        for (const std::string& arg : row.args) args += " '" + arg + "'";
        EXPECT_EQ(Outcome(ParseCommandLine(row.args)), row.outcome) << args;
    }
}

// The manual's option entries and the README's option table hold the options of the program's
// table, entry by entry in its order, so an option cannot be added to one and left out of another.
TEST(CommandLine, TheManualAndTheReadmeListExactlyTheOptionsOfTheTable) {
    using namespace test;
    std::vector<std::string> table;
    for (const TOption& option : CommandLineOptions()) {
        std::string names;
        for (const std::string& name : option.Names) names += name + " ";
        // Each option's names are joined with spaces and passed through NamesIn, the same
        // normalisation used for the manual and README entries below.
        table.push_back(NamesIn(names));
    }

    std::vector<std::string> manualEntries;
    for (const std::string& head : ManualEntryHeads(ReadSource("dist/qvs-sim.1.in"), ".SH OPTIONS")) {
        manualEntries.push_back(NamesIn(head));
    }
    // Stops the test when no entry heads were found under OPTIONS, so a moved section fails
    // clearly.
    ASSERT_FALSE(manualEntries.empty());
    EXPECT_EQ(manualEntries, table) << "the manual's .TP entries under OPTIONS";

    // The README section runs from "## Options" to the next "## " heading.
    const std::string readme = Section(ReadSource("README.md"), "## Options", "## ");
    ASSERT_FALSE(readme.empty());
    std::vector<std::string> readmeRows;
    // Only the first cell of each table row is compared, in row order, against the table.
    for (const std::string& cell : TableFirstCells(readme)) readmeRows.push_back(NamesIn(cell));
    EXPECT_EQ(readmeRows, table) << "the first cells of the README's option table";
}

}  // namespace
}  // namespace qvs
