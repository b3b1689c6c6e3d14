/*
 * Declares every command-line option as one table of TOption entries. An entry either sets a
 * switch, stores its text in a TCommandLine field, or runs a Set lambda that checks the value and
 * returns an error text, empty on success. CommandLineOptions builds the table once, and
 * ParseCommandLine hands it to ReadOptions, together with the arguments from ArgumentList.
 * ParseCommandLine then refuses a line that names both --port and --virtual-port. UsageText
 * renders the same table, so the help always lists the options that are parsed.
 */
#include "app/command_line.h"

#ifndef _WIN32
#include <grp.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <vector>

#include "app/english_text.h"
#include "app/headless.h"
#include "app/window_language.h"
#include "comm/virtual_port.h"
#include "device/module_profile.h"

namespace qvs {

namespace {

// A whole text in the C locale's number syntax, 1 to 3600.
std::optional<double> ParseSpeed(const std::string& text) {
    double value = 0;
    // from_chars does not depend on the global locale and takes no leading blanks or '+', so " 2"
    // and "+2" are refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used, so "2x" is refused; the negated range test also refuses NaN,
    // and infinity fails the upper bound.
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 1 && value <= 3600)) {
        return std::nullopt;
    }
    return value;
}

using TValue = TOptionValue;

// Octal permission bits for the virtual port; no set-id or sticky bits, and the owner keeps read and write.
std::string ParseVirtualPortMode(const std::string& text, unsigned& mode) {
    unsigned value = 0;
    // Base 8: "0660" gives 432, and a leading zero is allowed.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
    // A value over 0777 refuses set-id and sticky bits (4755 fails); the 0600 test requires owner
    // read and write, so 0640 passes and 0440 fails.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 0777 ||
        (value & 0600) != 0600) {
        return "--virtual-port-mode '" + text + "' is not an octal mode from 0600 to 0777 (e.g. 0660)";
    }
    mode = value;
    return {};
}

// A group by name or number that this process may give a file to (it is a member, or root).
std::string ParseVirtualPortGroup(const std::string& text, long& out) {
#ifdef _WIN32
    (void)out;
    // On Windows every value is refused, and out is left unchanged.
    return "--virtual-port-group '" + text + "': this system has no built-in virtual port";
#else
    gid_t gid = 0;
    unsigned long number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A text made only of digits is taken as a group number directly, with no lookup; any other
    // text is looked up as a group name.
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) {
        gid = static_cast<gid_t>(number);
    } else if (const struct group* entry = ::getgrnam(text.c_str()); entry != nullptr) {
        gid = entry->gr_gid;
    } else {
        return "--virtual-port-group '" + text + "' is no group of this system";
    }
    // Root may give the port any group, and the effective group counts as membership before the
    // supplementary list is searched.
    bool member = ::geteuid() == 0 || ::getegid() == gid;
    // getgroups with 0 returns the count of supplementary groups; a negative result is clamped to
    // 0, which gives an empty vector.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    // When this call fails it returns -1, the loop does not run, and only the root and
    // effective-group checks count.
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count && !member; ++i) member = groups[static_cast<std::size_t>(i)] == gid;
    if (!member) return "--virtual-port-group '" + text + "': this user is not a member of that group";
    // out is written only once every check has passed.
    out = static_cast<long>(gid);
    return {};
#endif
}

std::string NeedsAValue(const char* name) { return std::string("option '") + name + "' needs a value"; }

// Each Set lambda returns an empty string on success and the error text otherwise.
std::vector<TOption> MakeOptions() {
    using A = TOptionArgument;
    // Help lines are broken by hand to stay within 80 columns beside the 16 of the names.
    return {
        {.Names = {"--headless"},
         .Switch = &TCommandLine::Headless,
         .Help = "run without a window; log lines also go to standard output;\n"
                 "connects at once; SIGINT, SIGTERM or SIGHUP saves the\n"
                 "settings and ends"},
        {.Names = {"--trace"},
         .Switch = &TCommandLine::Trace,
         .Help = "one decoded line per exchange on standard output\n"
                 "(time, module, command, result, answer, turnaround ms)"},
        {.Names = {"--trace-file"},
         .Argument = A::Value,
         .Placeholder = "<path>",
         .Needs = "a file path",
         .EqualsShown = true,
         .Help = "append one JSON object per exchange to the file",
         .Text = &TCommandLine::TraceFile},
        {.Names = {"--pcap-file"},
         .Argument = A::Value,
         .Placeholder = "<path>",
         .Needs = "a file path",
         .EqualsShown = true,
         .Help = "write every frame into a pcapng capture for Wireshark",
         .Text = &TCommandLine::PcapFile},
        {.Names = {"--virtual-port"},
         .Argument = A::Value,
         .Placeholder = "PATH",
         .Needs = "a path",
         .Help = "serve a virtual serial port for this run (not saved): a master\n"
                 "opens PATH, a link the simulator makes and removes at exit",
         .Set =
             [](TCommandLine& out, const TValue& value) {
                 // The path is stored even where the port is unsupported, and the error is
                 // returned afterwards.
                 out.VirtualPort = *value;
                 if (VirtualPortSupported) return std::string();
                 return std::string(
                     "--virtual-port: this system has no pseudo-terminals, so no built-in virtual port; "
                     "connect the master through a virtual null-modem pair of COM ports");
             }},
        {.Names = {"--virtual-port-mode"},
         .Argument = A::Value,
         .Placeholder = "MODE",
         .Help = "the virtual port's permission bits in octal (default 0600, the\n"
                 "owner only; 0660 lets its group in too)",
         .Set =
             [](TCommandLine& out, const TValue& value) {
                 // An absent value becomes empty text, which ParseVirtualPortMode refuses.
                 return ParseVirtualPortMode(value.value_or(""), out.VirtualPortAccess.Mode);
             }},
        {.Names = {"--virtual-port-group"},
         .Argument = A::Value,
         .Placeholder = "GROUP",
         .Help = "the virtual port's group (a name or number this user is a\n"
                 "member of), so a master of that group can open it",
         .Set =
             [](TCommandLine& out, const TValue& value) {
                 // An absent value becomes empty text and goes through the same number-then-name
                 // checks.
                 return ParseVirtualPortGroup(value.value_or(""), out.VirtualPortAccess.Group);
             }},
        {.Names = {"--port"},
         .Argument = A::Value,
         .Placeholder = "NAME",
         .Needs = "a port name",
         .Help = "serve the line on NAME for this run (not saved): a serial port,\n"
                 "pty:PATH, tcp:[HOST:]PORT or rfc2217:[HOST:]PORT",
         .Text = &TCommandLine::Port},
        {.Names = {"--line-allow"},
         .Argument = A::Value,
         .Placeholder = "CIDR",
         .Repeatable = true,
         .Help = "with a network line: accept masters from this network only\n"
                 "(repeatable; e.g. 192.0.2.0/24 or 10.1.2.3)",
         .Set =
             [](TCommandLine& out, const TValue& value) {
                 if (!value || value->empty()) return NeedsAValue("--line-allow");
                 const std::optional<TAddressBlock> block = ParseAddressBlock(*value);
                 if (!block) return "--line-allow '" + *value + "' is not an address or ADDRESS/BITS";
                 // Each accepted block is appended, so the blocks keep the order they were given
                 // in.
                 out.LineAllow.push_back(*block);
                 return std::string();
             }},
        {.Names = {"--line-pacing"},
         .Argument = A::Value,
         .Placeholder = "wire",
         .Help = "hold each answer back by the time its bytes take at the baud rate,\n"
                 "on a line without a wire of its own (tcp:, rfc2217:, pty:)",
         .Set =
             [](TCommandLine& out, const TValue& value) {
                 // Only the exact text "wire" is accepted.
                 if (!value || *value != "wire") return std::string("--line-pacing takes one value: wire");
                 out.LinePacing = true;
                 return std::string();
             }},
        {.Names = {"--fault"},
         .Argument = A::Value,
         .Placeholder = "RULE",
         .Repeatable = true,
         .Help = "make chosen answers go wrong on the wire, for this run only\n"
                 "(repeatable; KIND[:key=value,...], see the README)",
         .Set =
             [](TCommandLine& out, const TValue& value) {
                 if (!value) return NeedsAValue("--fault");
                 // A bad rule is kept, so the rules after it keep their numbers.
                 out.Faults.Rules.push_back(*value);
                 // The returned text is FirstFaultRuleError's result for this one rule, passed
                 // through EnglishText.
                 return EnglishText(FirstFaultRuleError({*value}));
             }},
        {.Names = {"--fault-seed"},
         .Argument = A::Value,
         .Placeholder = "N",
         .Help = "seed of the fault rules' random choices",
         .Set =
             [](TCommandLine& out, const TValue& value) {
                 if (!value) return NeedsAValue("--fault-seed");
                 // An unparsable seed leaves Faults.Seed empty, and that is what picks the error
                 // branch.
                 out.Faults.Seed = ParseFaultSeed(*value);
                 if (out.Faults.Seed) return std::string();
                 return "--fault-seed needs a whole number from 0 to 18446744073709551615, not '" + *value +
                        "'";
             }},
        {.Names = {"--api"},
         .Argument = A::Value,
         .Placeholder = "[HOST:]PORT",
         .Needs = "[HOST:]PORT",
         .Help = "serve the HTTP remote control (JSON under /api/v1) for this run;\n"
                 "HOST defaults to 127.0.0.1; another address needs a token",
         .Text = &TCommandLine::ApiListen},
        {.Names = {"--api-token"},
         .Argument = A::Value,
         .Placeholder = "TOKEN",
         .Needs = "a token",
         .Help = "the token every API request must bear (Authorization: Bearer);\n"
                 "QVS_API_TOKEN in the environment keeps it out of the process list",
         .Text = &TCommandLine::ApiToken},
        {.Names = {"--run"},
         .Argument = A::Value,
         .Placeholder = "FILE",
         .Help = "play the kiln run in FILE from the start",
         .Set =
             [](TCommandLine& out, const TValue& value) {
                 // Missing and empty values are refused alike.
                 if (!value || value->empty()) return NeedsAValue("--run");
                 out.RunFile = *value;
                 return std::string();
             }},
        {.Names = {"--speed"},
         .Argument = A::Value,
         .Placeholder = "X",
         .Within = "--run",
         .Help = "with --run: X simulated seconds per second (1 to 3600) for\n"
                 "every module, in place of the time scales the file gives",
         .Set =
             [](TCommandLine& out, const TValue& value) {
                 if (!value || value->empty()) return NeedsAValue("--speed");
                 const std::optional<double> speed = ParseSpeed(*value);
                 // Uses ParseSpeed, so only a whole C-locale number from 1 to 3600 passes.
                 if (!speed) return "--speed '" + *value + "' is not a number from 1 to 3600";
                 // Speed is set only here, so without --speed it stays empty.
                 out.Speed = speed;
                 return std::string();
             }},
        {.Names = {"--module"},
         .Argument = A::Value,
         .Placeholder = "ADDR:TYPE[:ADDON]",
         .Repeatable = true,
         .Help = "one more module on the line for this run (not saved),\n"
                 "e.g. 2:6; address 1..255, type " +
                 ModuleTypeRangeText() + ", add-on 0..2 for type 5",
         .Set =
             [](TCommandLine& out, const TValue& value) {
                 std::string reason;
                 // An absent value becomes empty text; ParseModuleSpec fills reason when it
                 // refuses.
                 const std::optional<TModuleSpec> spec = ParseModuleSpec(value.value_or(""), reason);
                 if (!spec) return "--module: " + reason;
                 // Each --module adds one more spec, in the order given.
                 out.Modules.push_back(*spec);
                 return std::string();
             }},
        {.Names = {"--lang"},
         .Argument = A::Value,
         .Placeholder = "en|sr",
         .Needs = "a language (en or sr)",
         .Help = "the window's language for this run (not saved): en English,\n"
                 "sr the built-in Serbian texts; log lines and files stay the same",
         .Set =
             [](TCommandLine& out, const TValue& value) {
                 // The language is stored before it is checked, so a refused text stays in out
                 // alongside the error.
                 out.Language = *value;
                 // An empty language passes the check as well as en and sr.
                 if (out.Language.empty() || IsWindowLanguage(out.Language)) return std::string();
                 return "--lang '" + out.Language + "' is not a language of the window: use en or sr";
             }},
        {.Names = {"-r", "-R"}, .Help = "keep the settings and the log in the program's own folder"},
        {.Names = {"-c"},
         .Argument = A::StartPath,
         .Placeholder = "<path>",
         .Help = "settings file to use (its folder becomes the working folder)"},
        {.Names = {"-h", "--help"},
         .Switch = &TCommandLine::Help,
         .InUsageLine = false,
         .Help = "show this text and exit"},
        {.Names = {"--version"},
         .Switch = &TCommandLine::Version,
         .InUsageLine = false,
         .Help = "show the version and exit"},
    };
}

}  // namespace

// A function-local static, built on the first call; later calls return the same table, so
// MakeOptions and ModuleTypeRangeText run only once.
const std::vector<TOption>& CommandLineOptions() {
    static const std::vector<TOption> options = MakeOptions();
    return options;
}

// Starts at 1 to leave out the program name; a null argv gives an empty list, and a null entry
// gives an empty string.
std::vector<std::string> ArgumentList(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return args;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    // The parameters no option takes are the start-up's ("-r", "-c<path>", or anything else, ignored
    // there).
    static constexpr TOptionSyntax Syntax{
        .Unknown = [](const std::string& parameter) { return "unknown option '" + parameter + "'"; }};
    TCommandLine out;
    // ReadOptions returns the first error text, and the parameters no option claims go into
    // StartArgs.
    out.Error = ReadOptions(CommandLineOptions(), Syntax, args, out, out.StartArgs);
    // The port conflict is checked only when ReadOptions reported no error, so an earlier error is
    // never replaced.
    if (out.Error.empty() && !out.Port.empty() && !out.VirtualPort.empty())
        out.Error = "--port and --virtual-port both name the line's port: give one";
    return out;
}

std::string UsageText(const std::string& program) {
    // Both the usage line and the option list come from the same option table.
    return "Usage: " + program + OptionUsageLine(CommandLineOptions()) +
           "\n\nSimulates the measuring and communication module of a wood-drying kiln on a serial "
           "line.\n\n" +
           OptionList(CommandLineOptions(), 16, 2) + "\n" + ExitCodeTable();
}

}  // namespace qvs
