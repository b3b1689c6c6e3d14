#include "master/master_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qvs {

namespace {

// A whole number in decimal or with 0x in hex, within [low, high].
std::optional<int> ParseNumber(const std::string& text, int low, int high) {
    int base = 10;
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

TMasterCommand CommandNamed(const std::string& name) {
    if (name == "scan") return TMasterCommand::Scan;
    if (name == "read") return TMasterCommand::Read;
    if (name == "watch") return TMasterCommand::Watch;
    if (name == "send") return TMasterCommand::Send;
    if (name == "replay") return TMasterCommand::Replay;
    if (name == "monitor") return TMasterCommand::Monitor;
    return TMasterCommand::None;
}

}  // namespace

std::optional<int> ParseDurationMs(const std::string& text) {
    std::string number = text;
    double scale = 1000;
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "ms") == 0) {
        number.resize(number.size() - 2);
        scale = 1;
    } else if (!number.empty() && number.back() == 's') {
        number.pop_back();
    }
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size() || !std::isfinite(value)) return std::nullopt;
    const double ms = value * scale;
    if (ms < 1 || ms > 24.0 * 3600 * 1000) return std::nullopt;
    return static_cast<int>(std::lround(ms));
}

TMasterOptions ParseMasterOptions(const std::vector<std::string>& args) {
    TMasterOptions out;
    std::vector<std::string> positional;
    auto fail = [&out](const std::string& message) {
        if (out.Error.empty()) out.Error = message;
    };
    for (std::size_t i = 0; i < args.size() && out.Error.empty(); ++i) {
        std::string arg = args[i];
        if (arg == "-h" || arg == "--help") {
            out.Help = true;
            continue;
        }
        if (arg == "--version") {
            out.Version = true;
            continue;
        }
        if (arg == "--json") {
            out.Json = true;
            continue;
        }
        if (arg == "--recorded-pace") {
            out.RecordedPace = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            positional.push_back(arg);
            continue;
        }
        std::string value;
        const auto eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            fail(arg + " needs a value");
            break;
        }
        auto number = [&](int low, int high) -> int {
            const auto n = ParseNumber(value, low, high);
            if (!n)
                fail(arg + ": \"" + value + "\" is not a number from " + std::to_string(low) + " to " +
                     std::to_string(high));
            return n.value_or(low);
        };
        if (arg == "--baud") {
            out.Params.Baud = number(50, 4000000);
        } else if (arg == "--parity") {
            if (value == "none" || value == "n" || value == "N")
                out.Params.Parity = ptNone;
            else if (value == "even" || value == "e" || value == "E")
                out.Params.Parity = ptEven;
            else if (value == "odd" || value == "o" || value == "O")
                out.Params.Parity = ptOdd;
            else
                fail("--parity: \"" + value + "\" is not none, even or odd");
        } else if (arg == "--data-bits") {
            out.Params.DataBits = static_cast<std::uint8_t>(number(5, 8));
        } else if (arg == "--stop-bits") {
            if (value == "1")
                out.Params.StopBits = sbOne;
            else if (value == "1.5")
                out.Params.StopBits = sbOneAndHalf;
            else if (value == "2")
                out.Params.StopBits = sbTwo;
            else
                fail("--stop-bits: \"" + value + "\" is not 1, 1.5 or 2");
        } else if (arg == "--timeout") {
            const auto ms = ParseDurationMs(
                value.find_first_not_of("0123456789") == std::string::npos ? value + "ms" : value);
            if (!ms || *ms > 60000) fail("--timeout: \"" + value + "\" is not a time from 1 ms to 60 s");
            out.Timing.TimeoutMs = ms.value_or(1);
        } else if (arg == "--retries") {
            out.Timing.Retries = number(0, 10);
        } else if (arg == "--address") {
            out.Frame.Address = static_cast<std::uint8_t>(number(0, 255));
        } else if (arg == "--mask") {
            out.Frame.MAddress = static_cast<std::uint8_t>(number(0, 255));
        } else if (arg == "--redirect") {
            out.Frame.EnableRedirect = true;
            out.Frame.RedirectAddress = static_cast<std::uint8_t>(number(0, 255));
        } else if (arg == "--redirect-mask") {
            out.Frame.MRedirectAddress = static_cast<std::uint8_t>(number(0, 255));
        } else if (arg == "--from") {
            out.From = number(0, 255);
        } else if (arg == "--to") {
            out.To = number(0, 255);
        } else if (arg == "--every") {
            const auto ms = ParseDurationMs(value);
            if (!ms) fail("--every: \"" + value + "\" is not a time such as 1s or 500ms");
            out.EveryMs = ms.value_or(1000);
        } else if (arg == "--word") {
            out.Words.push_back(number(0, 254));
        } else if (arg == "--trace-file") {
            out.TraceFile = value;
        } else if (arg == "--pcap-file") {
            out.PcapFile = value;
        } else {
            fail("unknown option " + arg);
        }
    }
    if (!out.Error.empty() || out.Help || out.Version) return out;

    if (positional.empty()) {
        fail("no command given");
        return out;
    }
    out.Command = CommandNamed(positional[0]);
    if (out.Command == TMasterCommand::None) {
        fail("unknown command \"" + positional[0] + "\"");
        return out;
    }
    if (positional.size() < 2) {
        fail(positional[0] + " needs a port");
        return out;
    }
    out.Port = positional[1];
    const std::vector<std::string> rest(positional.begin() + 2, positional.end());
    switch (out.Command) {
        case TMasterCommand::Send:
            if (rest.empty()) fail("send needs a command code");
            for (const auto& p : rest) {
                const auto n = ParseNumber(p, 0, 255);
                if (!n) fail("send: \"" + p + "\" is not a byte (0 to 255, or 0x00 to 0xFF)");
                out.Packet.push_back(n.value_or(0));
            }
            break;
        case TMasterCommand::Replay:
            if (rest.size() != 1)
                fail("replay needs one trace file");
            else
                out.ReplayFile = rest[0];
            break;
        default:
            if (!rest.empty()) fail("unexpected argument \"" + rest[0] + "\"");
    }
    if (out.From > out.To) fail("--from is above --to");
    if ((!out.TraceFile.empty() || !out.PcapFile.empty()) && out.Command != TMasterCommand::Monitor)
        fail("--trace-file and --pcap-file belong to monitor");
    return out;
}

std::string MasterUsageText() {
    return "Usage: qvs-master COMMAND PORT [options]\n"
           "\n"
           "Commands:\n"
           "  scan PORT [--from A --to B]      list the modules that answer identification\n"
           "  read PORT --address A            read what a master reads from one module\n"
           "  watch PORT --address A [--every 1s] [--word N]...\n"
           "                                   poll until Ctrl-C, print what changed\n"
           "  send PORT --address A CMD [P]... one request and its decoded answer\n"
           "  replay PORT FILE.jsonl [--recorded-pace]\n"
           "                                   send a trace file's requests, compare the answers\n"
           "  monitor PORT [--trace-file FILE] [--pcap-file FILE]\n"
           "                                   decode a line without ever transmitting\n"
           "\n"
           "Options:\n"
           "  --baud N          line speed (57600)\n"
           "  --parity P        none, even or odd (even)\n"
           "  --data-bits N     5 to 8 (8)\n"
           "  --stop-bits N     1, 1.5 or 2 (1)\n"
           "  --timeout T       answer timeout, ms or with a unit: 250, 250ms, 1s (250)\n"
           "  --retries N       further tries after a missing or bad answer (1)\n"
           "  --address A       module address (1); the mask is ORed in\n"
           "  --mask M          module address mask (160)\n"
           "  --redirect RA     use the redirect envelope with redirect address RA\n"
           "  --redirect-mask M redirect address mask (64)\n"
           "  --json            one JSON object a line, in the trace file's fields\n"
           "  -h, --help        show this text\n"
           "  --version         show the version\n"
           "\n"
           "Exit codes: 0 answered, 1 refused (replay: a difference), 2 usage, 3 no answer, 4 line fault.\n";
}

}  // namespace qvs
