#pragma once

// A program's command line as one table of its options: the same rows read the parameters and
// write the usage text, so an option cannot be taken without being shown, or shown without being
// taken. Each program keeps its own rows, its own result type and its own words for a fault.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qvs {

using TOptionValue = std::optional<std::string>;

// How an option takes its value.
enum class TOptionArgument {
    None,       // "--trace"; "--trace=x" is not this option
    Value,      // "--run FILE" or "--run=FILE"; a separate value is taken whatever it looks like
    StartPath,  // "-c<path>" or "-c <path>"; a separate path must not begin with '-'
};

// One option of a program whose command line reads into a TOut. Members left out of a row stay as
// given here ("{}" keeps the compiler from asking for them).
template <class TOut>
struct TOptionRow {
    std::vector<std::string> Names{};  // every spelling, the usual one first
    // A switch sets this; an option with a value has Set instead.
    bool TOut::*Switch = nullptr;
    TOptionArgument Argument = TOptionArgument::None;
    std::string Placeholder{};  // how the usage text names the value: "<path>", "[HOST:]PORT"
    // A missing or empty value is an error saying the option needs this ("a file path"); when empty,
    // Set is handed what came and judges it itself.
    std::string Needs{};
    // The usage text also shows the "--name=value" form.
    bool EqualsShown = false;
    bool Repeatable = false;
    // Only together with that option, and shown inside its brackets in the usage line.
    std::string Within{};
    bool InUsageLine = true;
    std::string Help{};  // the option list's text, its lines broken as shown
    // An option whose value is kept as it came sets this; one that judges its value has Set instead.
    std::string TOut::*Text = nullptr;
    // Takes the option into the result; returns what is wrong with it, or empty. The value is
    // nullopt when a separate one was due and the parameters had ended. With none of Switch, Text and
    // Set the parameter is handed on with the others, as given.
    std::string (*Set)(TOut& out, const TOptionValue& value) = nullptr;
};

// The rules a program's command line keeps beyond its rows.
struct TOptionSyntax {
    // "--" ends the options and hands every parameter after it on as it stands; otherwise "--" is a
    // parameter like any other.
    bool DashDashEndsOptions = true;
    // A fault ends the reading; otherwise the first fault is the one reported and the parameters
    // after it are still read.
    bool StopAtFault = false;
    // The fault of a parameter that begins with "--" and is no option.
    std::string (*Unknown)(const std::string& parameter) = nullptr;
    // The fault of an option whose separate value never came; when null its row judges that.
    std::string (*Missing)(const std::string& name) = nullptr;
};

namespace option_table_detail {

inline bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The option args[i] names, if any; value is what it is given (i moves past a separate value).
template <class TOut>
const TOptionRow<TOut>* TakeOption(const std::vector<TOptionRow<TOut>>& rows,
                                   const std::vector<std::string>& args, std::size_t& i,
                                   TOptionValue& value) {
    const std::string& p = args[i];
    for (const TOptionRow<TOut>& option : rows) {
        for (const std::string& name : option.Names) {
            switch (option.Argument) {
                case TOptionArgument::None:
                    if (p == name) return &option;
                    break;
                case TOptionArgument::Value:
                    if (p == name) {
                        if (i + 1 < args.size()) value = args[++i];
                        return &option;
                    }
                    if (StartsWith(p, name + "=")) {
                        value = p.substr(name.size() + 1);
                        return &option;
                    }
                    break;
                case TOptionArgument::StartPath:
                    // A separate path belongs to it unless it begins with '-' (a parameter of its own
                    // then); a path glued on ("-cx.cli") is handed on as it is.
                    if (p == name && i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
                        value = args[++i];
                        return &option;
                    }
                    if (StartsWith(p, name)) return &option;
                    break;
            }
        }
    }
    return nullptr;
}

// "[--name VALUE]" as the usage line shows it, with the options that go only with it inside.
template <class TOut>
std::string UsageForm(const std::vector<TOptionRow<TOut>>& rows, const TOptionRow<TOut>& option) {
    std::string form;
    for (const std::string& name : option.Names) {
        if (!form.empty()) form += '|';
        switch (option.Argument) {
            case TOptionArgument::None:
                form += name;
                break;
            case TOptionArgument::Value:
                form += name + ' ' + option.Placeholder;
                break;
            case TOptionArgument::StartPath:
                form += name + option.Placeholder + '|' + name + ' ' + option.Placeholder;
                break;
        }
    }
    for (const TOptionRow<TOut>& inner : rows) {
        if (inner.Within == option.Names.front()) form += ' ' + UsageForm(rows, inner);
    }
    return '[' + form + ']' + (option.Repeatable ? "..." : "");
}

// The option list's first column: every spelling with its value.
template <class TOut>
std::string ListedForms(const TOptionRow<TOut>& option) {
    std::string forms;
    for (const std::string& name : option.Names) {
        if (!forms.empty()) forms += ", ";
        switch (option.Argument) {
            case TOptionArgument::None:
                forms += name;
                break;
            case TOptionArgument::Value:
                forms += name + ' ' + option.Placeholder;
                if (option.EqualsShown) forms += ", " + name + '=' + option.Placeholder;
                break;
            case TOptionArgument::StartPath:
                forms += name + option.Placeholder + ", " + name + ' ' + option.Placeholder;
                break;
        }
    }
    return forms;
}

}  // namespace option_table_detail

// Reads args (the parameters without the program name) into out. Returns the fault to report, or
// empty; every parameter no option takes goes to others in its order. Never throws for odd input.
template <class TOut>
std::string ReadOptions(const std::vector<TOptionRow<TOut>>& rows, const TOptionSyntax& syntax,
                        const std::vector<std::string>& args, TOut& out, std::vector<std::string>& others) {
    using option_table_detail::StartsWith;
    std::string fault;
    auto report = [&fault](const std::string& error) {
        if (!error.empty() && fault.empty()) fault = error;
    };
    std::vector<const TOptionRow<TOut>*> given;
    for (std::size_t i = 0; i < args.size() && !(syntax.StopAtFault && !fault.empty()); ++i) {
        const std::string& p = args[i];
        if (p == "--") {
            if (!syntax.DashDashEndsOptions) {
                others.push_back(p);
                continue;
            }
            others.insert(others.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        TOptionValue value;
        const std::size_t at = i;
        const TOptionRow<TOut>* option = option_table_detail::TakeOption(rows, args, i, value);
        if (option == nullptr) {
            if (StartsWith(p, "--") && syntax.Unknown != nullptr) {
                report(syntax.Unknown(p));
            } else {
                others.push_back(p);
            }
            continue;
        }
        given.push_back(option);
        if (option->Switch != nullptr) {
            out.*(option->Switch) = true;
            continue;
        }
        if (option->Text == nullptr && option->Set == nullptr) {
            others.insert(others.end(), args.begin() + static_cast<std::ptrdiff_t>(at),
                          args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            continue;
        }
        if (!value && syntax.Missing != nullptr) {
            report(syntax.Missing(option->Names.front()));
            continue;
        }
        if (!option->Needs.empty() && value.value_or("").empty()) {
            report(option->Names.front() + " needs " + option->Needs);
            value = "";
        }
        if (option->Text != nullptr) {
            out.*(option->Text) = value.value_or("");
            continue;
        }
        report(option->Set(out, value));
    }
    for (const TOptionRow<TOut>* option : given) {
        if (option->Within.empty()) continue;
        bool within = false;
        for (const TOptionRow<TOut>* other : given) within = within || other->Names.front() == option->Within;
        if (!within) report(option->Names.front() + " needs " + option->Within);
    }
    return fault;
}

// The usage line's options: " [--name VALUE] [--switch]...", those inside another's brackets there.
template <class TOut>
std::string OptionUsageLine(const std::vector<TOptionRow<TOut>>& rows) {
    std::string line;
    for (const TOptionRow<TOut>& option : rows) {
        if (option.InUsageLine && option.Within.empty())
            line += ' ' + option_table_detail::UsageForm(rows, option);
    }
    return line;
}

// One entry of a two-column list: "  head" and its text from column on, the text's further lines
// indented as far. A head that leaves less than gap blanks before the column stands on a line of its own.
inline std::string ListEntry(const std::string& head, const std::string& text, std::size_t column,
                             std::size_t gap) {
    const std::string left = "  " + head;
    std::string entry = left.size() + gap <= column ? left + std::string(column - left.size(), ' ')
                                                    : left + '\n' + std::string(column, ' ');
    for (const char c : text) {
        entry += c;
        if (c == '\n') entry.append(column, ' ');
    }
    return entry + '\n';
}

// The option list: every option, each spelling with its value, and its help text from column on.
template <class TOut>
std::string OptionList(const std::vector<TOptionRow<TOut>>& rows, std::size_t column, std::size_t gap) {
    std::string list;
    for (const TOptionRow<TOut>& option : rows) {
        list += ListEntry(option_table_detail::ListedForms(option), option.Help, column, gap);
    }
    return list;
}

}  // namespace qvs
