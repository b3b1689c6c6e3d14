/*
 * Turns the qvs-master command line into a TMasterOptions. A static table of option rows drives
 * the parse. Each row with a Set lambda parses its value into the options struct and returns a
 * fault message, empty on success. Rows with Switch or Text name a member directly instead.
 * ReadOptions walks the arguments against that table. ParseMasterOptions then takes the command
 * from the first positional and the port from the second, and checks the rules that span several
 * options. The same two tables also produce the usage text, so help and parsing cannot drift
 * apart.
 */
#include "master/master_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qvs {

namespace {

// A whole number in decimal or with 0x in hex, within [low, high].
std::optional<int> ParseNumber(const std::string& text, int low, int high) {
    // Hex is chosen only when something follows the 0x, so a bare "0x" stays decimal and fails at
    // the 'x'; "0x1F" gives 31.
    int base = 10;
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    int value = 0;
    // from_chars takes no leading '+' or space, and a value too big for int sets ec, so both end
    // in nullopt below.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

// A whole number option within [low, high] into where it goes; the fault names the option.
std::string NumberInto(const char* name, const TOptionValue& value, int low, int high, int& into) {
    // On a fault the target still gets low, so the field always holds an in-range value even when
    // the message is returned.
    const auto n = ParseNumber(*value, low, high);
    into = n.value_or(low);
    if (n) return {};
    // Yields, for example, --retries: "12" is not a number from 0 to 10.
    return std::string(name) + ": \"" + *value + "\" is not a number from " + std::to_string(low) + " to " +
           std::to_string(high);
}

// The 0 to 255 range makes the narrowing cast below lossless, and a fault leaves 0 in the byte.
std::string ByteInto(const char* name, const TOptionValue& value, std::uint8_t& into) {
    int n = 0;
    std::string fault = NumberInto(name, value, 0, 255, n);
    into = static_cast<std::uint8_t>(n);
    return fault;
}

// Rows are listed in the order the usage text shows them.
std::vector<TMasterOption> MakeOptions() {
    using A = TOptionArgument;
    using O = TMasterOptions;
    // Help lines stay within 80 columns beside the 20 of the names.
    return {
        {.Names = {"--baud"},
         .Argument = A::Value,
         .Placeholder = "N",
         .Help = "line speed (57600)",
         .Set =
             [](O& out, const TOptionValue& value) {
                 // The field is an int, so the 4000000 upper bound fits it.
                 return NumberInto("--baud", value, 50, 4000000, out.Params.Baud);
             }},
        {.Names = {"--parity"},
         .Argument = A::Value,
         .Placeholder = "P",
         .Help = "none, even or odd (even)",
         .Set =
             [](O& out, const TOptionValue& value) {
                 const std::string& v = *value;
                 // Either the full word or its initial in either case is accepted.
                 if (v == "none" || v == "n" || v == "N")
                     out.Params.Parity = ptNone;
                 else if (v == "even" || v == "e" || v == "E")
                     out.Params.Parity = ptEven;
                 else if (v == "odd" || v == "o" || v == "O")
                     out.Params.Parity = ptOdd;
                 else
                     return "--parity: \"" + v + "\" is not none, even or odd";
                 return std::string();
             }},
        {.Names = {"--data-bits"},
         .Argument = A::Value,
         .Placeholder = "N",
         .Help = "5 to 8 (8)",
         .Set =
             [](O& out, const TOptionValue& value) {
                 // A fault leaves bits at 5, the low end, so DataBits is never left outside 5 to
                 // 8.
                 int bits = 0;
                 std::string fault = NumberInto("--data-bits", value, 5, 8, bits);
                 out.Params.DataBits = static_cast<std::uint8_t>(bits);
                 return fault;
             }},
        {.Names = {"--stop-bits"},
         .Argument = A::Value,
         .Placeholder = "N",
         .Help = "1, 1.5 or 2 (1)",
         .Set =
             [](O& out, const TOptionValue& value) {
                 // Only these exact spellings match, so "1.0" or "one" is refused.
                 const std::string& v = *value;
                 if (v == "1")
                     out.Params.StopBits = sbOne;
                 else if (v == "1.5")
                     out.Params.StopBits = sbOneAndHalf;
                 else if (v == "2")
                     out.Params.StopBits = sbTwo;
                 else
                     return "--stop-bits: \"" + v + "\" is not 1, 1.5 or 2";
                 return std::string();
             }},
        {.Names = {"--timeout"},
         .Argument = A::Value,
         .Placeholder = "T",
         .Help = "answer timeout, ms or with a unit: 250, 250ms, 1s (250;\n"
                 "scan: 50)",
         .Set =
             [](O& out, const TOptionValue& value) {
                 const std::string& v = *value;
                 // A bare number is milliseconds here, unlike --every.
                 const auto ms =
                     ParseDurationMs(v.find_first_not_of("0123456789") == std::string::npos ? v + "ms" : v);
                 // TimeoutGiven is set even when the value is bad, and the stored 1 ms only stands
                 // until the fault ends the run. The 60 s cap is tighter than the 24 h that
                 // ParseDurationMs allows.
                 out.Timing.TimeoutMs = ms.value_or(1);
                 out.TimeoutGiven = true;
                 if (!ms || *ms > 60000) return "--timeout: \"" + v + "\" is not a time from 1 ms to 60 s";
                 return std::string();
             }},
        {.Names = {"--retries"},
         .Argument = A::Value,
         .Placeholder = "N",
         .Help = "further tries after a missing or bad answer (1)",
         .Set =
             [](O& out, const TOptionValue& value) {
                 return NumberInto("--retries", value, 0, 10, out.Timing.Retries);
             }},
        {.Names = {"--address"},
         .Argument = A::Value,
         .Placeholder = "A",
         .Help = "module address (1); the mask is ORed in",
         .Set = [](O& out,
                   const TOptionValue& value) { return ByteInto("--address", value, out.Frame.Address); }},
        {.Names = {"--mask"},
         .Argument = A::Value,
         .Placeholder = "M",
         .Help = "module address mask (160)",
         .Set = [](O& out,
                   const TOptionValue& value) { return ByteInto("--mask", value, out.Frame.MAddress); }},
        {.Names = {"--redirect"},
         .Argument = A::Value,
         .Placeholder = "RA",
         .Help = "use the redirect envelope with redirect address RA",
         .Set =
             [](O& out, const TOptionValue& value) {
                 // Redirect is switched on before the address is checked, so a bad value still
                 // enables it; the returned fault ends the parse anyway.
                 out.Frame.EnableRedirect = true;
                 return ByteInto("--redirect", value, out.Frame.RedirectAddress);
             }},
        {.Names = {"--redirect-mask"},
         .Argument = A::Value,
         .Placeholder = "M",
         .Help = "redirect address mask (64)",
         .Set =
             [](O& out, const TOptionValue& value) {
                 return ByteInto("--redirect-mask", value, out.Frame.MRedirectAddress);
             }},
        {.Names = {"--echo"},
         .Argument = A::Value,
         .Placeholder = "MODE",
         .Help = "the line hands back each request: auto, on or off (auto:\n"
                 "learnt from the first exchanges)",
         .Set =
             [](O& out, const TOptionValue& value) {
                 const std::string& v = *value;
                 if (v == "auto")
                     out.Echo = TEchoMode::Auto;
                 else if (v == "on")
                     out.Echo = TEchoMode::On;
                 else if (v == "off")
                     out.Echo = TEchoMode::Off;
                 else
                     return "--echo: \"" + v + "\" is not auto, on or off";
                 return std::string();
             }},
        {.Names = {"--from"},
         .Argument = A::Value,
         .Placeholder = "A",
         .Help = "scan: the first address asked (1)",
         .Set = [](O& out,
                   const TOptionValue& value) { return NumberInto("--from", value, 0, 255, out.From); }},
        {.Names = {"--to"},
         .Argument = A::Value,
         .Placeholder = "B",
         .Help = "scan: the last address asked (31)",
         .Set = [](O& out, const TOptionValue& value) { return NumberInto("--to", value, 0, 255, out.To); }},
        {.Names = {"--every"},
         .Argument = A::Value,
         .Placeholder = "T",
         .Help = "watch: time between polls: 1s, 500ms, or seconds (1s)",
         .Set =
             [](O& out, const TOptionValue& value) {
                 // Unlike --timeout, a bare number goes straight to ParseDurationMs and is
                 // therefore seconds: "2" is 2000 ms.
                 const auto ms = ParseDurationMs(*value);
                 out.EveryMs = ms.value_or(1000);
                 if (!ms) return "--every: \"" + *value + "\" is not a time such as 1s or 500ms";
                 return std::string();
             }},
        {.Names = {"--word"},
         .Argument = A::Value,
         .Placeholder = "N",
         .Repeatable = true,
         .Help = "read, watch: word N (0 to 254) alone; repeatable",
         .Set =
             [](O& out, const TOptionValue& value) {
                 // Each use appends, and a bad value still pushes 0 beside its fault.
                 int word = 0;
                 std::string fault = NumberInto("--word", value, 0, 254, word);
                 out.Words.push_back(word);
                 return fault;
             }},
        {.Names = {"--count"},
         .Argument = A::Value,
         .Placeholder = "K",
         .Help = "read: K words from each --word on (1)",
         .Set = [](O& out,
                   const TOptionValue& value) { return NumberInto("--count", value, 1, 255, out.Count); }},
        {.Names = {"--channels"},
         .Switch = &O::ChannelRequests,
         .Help = "read, watch: also send the channel requests; these WRITE:\n"
                 "the module applies its rules to the bytes they carry"},
        {.Names = {"--channel"},
         .Argument = A::Value,
         .Placeholder = "N",
         .Repeatable = true,
         .Help = "read: the channel requests (which write) of channel N\n"
                 "(0 to 9) alone; repeatable",
         .Set =
             [](O& out, const TOptionValue& value) {
                 // As with --word, each use appends, and a fault pushes 0.
                 int channel = 0;
                 std::string fault = NumberInto("--channel", value, 0, 9, channel);
                 out.Channels.push_back(channel);
                 return fault;
             }},
        {.Names = {"--recorded-pace"},
         .Switch = &O::RecordedPace,
         .Help = "replay: send the requests at the pace they were recorded"},
        {.Names = {"--json"},
         .Switch = &O::Json,
         .Help = "one JSON object a line, in the trace file's fields"},
        {.Names = {"--trace-file"},
         .Argument = A::Value,
         .Placeholder = "FILE",
         .Help = "monitor: append every record to FILE as JSON Lines",
         .Text = &O::TraceFile},
        {.Names = {"--pcap-file"},
         .Argument = A::Value,
         .Placeholder = "FILE",
         .Help = "monitor: write every frame to FILE as a pcapng capture",
         .Text = &O::PcapFile},
        {.Names = {"-h", "--help"}, .Switch = &O::Help, .Help = "show this text"},
        {.Names = {"--version"}, .Switch = &O::Version, .Help = "show the version"},
    };
}

}  // namespace

// An "ms" suffix means milliseconds. A trailing "s" or no suffix means seconds. A text of just
// "ms" is too short for the first test, loses its 's' and then fails on the 'm'.
std::optional<int> ParseDurationMs(const std::string& text) {
    std::string number = text;
    double scale = 1000;
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "ms") == 0) {
        number.resize(number.size() - 2);
        scale = 1;
    } else if (!number.empty() && number.back() == 's') {
        number.pop_back();
    }
    // Only digits and dots pass, so signs, exponents and spaces are refused before strtod sees
    // them.
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // strtod must consume everything, which refuses "1.2.3" and a lone ".".
    if (end != number.c_str() + number.size() || !std::isfinite(value)) return std::nullopt;
    const double ms = value * scale;
    // The result must round from 1 ms to 24 h: "1.5s" is 1500, "0.4ms" and "0.0004" are refused.
    if (ms < 1 || ms > 24.0 * 3600 * 1000) return std::nullopt;
    return static_cast<int>(std::lround(ms));
}

const std::vector<TMasterOption>& MasterOptionRows() {
    // Built once, on the first call, and shared by parsing and the usage text.
    static const std::vector<TMasterOption> rows = MakeOptions();
    return rows;
}

const std::vector<TMasterCommandRow>& MasterCommandRows() {
    // Order here is the order of the Commands list in the usage text.
    static const std::vector<TMasterCommandRow> rows = {
        {"scan", TMasterCommand::Scan, "PORT [--from A --to B]",
         "list the modules that answer identification"},
        {"read", TMasterCommand::Read, "PORT --address A [--word N [--count K]]...",
         "read a module's pages and words; nothing is written"},
        {"watch", TMasterCommand::Watch, "PORT --address A [--every 1s] [--word N]...",
         "poll until Ctrl-C, print what changed"},
        {"send", TMasterCommand::Send, "PORT --address A CMD [P]...", "one request and its decoded answer"},
        {"replay", TMasterCommand::Replay, "PORT FILE.jsonl [--recorded-pace]",
         "send a trace file's requests, compare the answers"},
        {"monitor", TMasterCommand::Monitor, "PORT [--trace-file FILE] [--pcap-file FILE]",
         "decode a line without ever transmitting"},
    };
    return rows;
}

TMasterOptions ParseMasterOptions(const std::vector<std::string>& args) {
    // The first fault ends the reading, so "--help" after it does not hide it.
    static constexpr TOptionSyntax Syntax{
        .DashDashEndsOptions = false,
        .StopAtFault = true,
        .Unknown =
            [](const std::string& parameter) {
                // Only the part before any '=' is reported, so "--bogus=3" reads as unknown option
                // --bogus.
                return "unknown option " + parameter.substr(0, parameter.find('='));
            },
        .Missing = [](const std::string& name) { return name + " needs a value"; }};
    TMasterOptions out;
    std::vector<std::string> positional;
    // ReadOptions fills out through the rows' setters and collects every non-option argument in
    // positional.
    out.Error = ReadOptions(MasterOptionRows(), Syntax, args, out, positional);
    // Keeps the first message only; later checks never overwrite an earlier fault.
    auto fail = [&out](const std::string& message) {
        if (out.Error.empty()) out.Error = message;
    };
    // Help or version returns before the command checks, but only when no fault came first.
    if (!out.Error.empty() || out.Help || out.Version) return out;

    if (positional.empty()) {
        fail("no command given");
        return out;
    }
    for (const TMasterCommandRow& command : MasterCommandRows()) {
        // No break is taken, so if two rows shared a name the last would win.
        if (positional[0] == command.Name) out.Command = command.Command;
    }
    if (out.Command == TMasterCommand::None) {
        fail("unknown command \"" + positional[0] + "\"");
        return out;
    }
    if (positional.size() < 2) {
        fail(positional[0] + " needs a port");
        return out;
    }
    out.Port = positional[1];
    // Everything after COMMAND and PORT, whose meaning depends on the command.
    const std::vector<std::string> rest(positional.begin() + 2, positional.end());
    switch (out.Command) {
        case TMasterCommand::Send:
            if (rest.empty()) fail("send needs a command code");
            // Every operand is checked and a bad one still pushes 0, so Packet keeps one entry per
            // operand; only the first fault is reported.
            for (const auto& p : rest) {
                const auto n = ParseNumber(p, 0, 255);
                if (!n) fail("send: \"" + p + "\" is not a byte (0 to 255, or 0x00 to 0xFF)");
                out.Packet.push_back(n.value_or(0));
            }
            break;
        case TMasterCommand::Replay:
            // Replay takes exactly one file, and nothing else may follow the port.
            if (rest.size() != 1)
                fail("replay needs one trace file");
            else
                out.ReplayFile = rest[0];
            break;
        default:
            // Scan, read, watch and monitor take nothing after the port.
            if (!rest.empty()) fail("unexpected argument \"" + rest[0] + "\"");
    }
    // These checks run on the final values, including defaults for options that were not given.
    if (out.From > out.To) fail("--from is above --to");
    if (out.Words.empty() && out.Count != 1) fail("--count needs --word");
    // A run of Count words from w must end by word 254: --word 250 --count 5 ends at 254 and
    // passes, --count 6 reaches 255 and fails.
    for (int w : out.Words)
        if (w + out.Count - 1 > 254)
            fail("--word " + std::to_string(w) + " --count " + std::to_string(out.Count) +
                 " goes past word 254");
    // Any Count other than 1 counts as given, so even --word with --count outside read is refused.
    if ((!out.Channels.empty() || out.Count != 1) && out.Command != TMasterCommand::Read)
        fail("--channel and --count belong to read");
    if ((!out.TraceFile.empty() || !out.PcapFile.empty()) && out.Command != TMasterCommand::Monitor)
        fail("--trace-file and --pcap-file belong to monitor");
    return out;
}

std::string MasterUsageText() {
    // Each command line shows its name and operands, with the help text beside them at column 35.
    std::string text = "Usage: qvs-master COMMAND PORT [options]\n\nCommands:\n";
    for (const TMasterCommandRow& command : MasterCommandRows()) {
        text += ListEntry(std::string(command.Name) + ' ' + command.Operands, command.Help, 35, 1);
    }
    // The options list uses the same 20-column name width that the help lines in MakeOptions are
    // sized for.
    return text + "\nOptions:\n" + OptionList(MasterOptionRows(), 20, 1) +
           "\nExit codes: 0 answered, 1 refused (replay: a difference), 2 usage, 3 no answer, 4 line "
           "fault,\n5 replay stopped before its end.\n";
}

}  // namespace qvs
