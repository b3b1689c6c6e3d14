/*
 * Turns the settable part of the value table into CSV text and back. WriteValueCsv writes the
 * header and then one row per sensor, in Panels order. ParseValueCsv checks every row into a
 * TValueCsvRow without touching the table and throws TValueCsvError at the first bad row.
 * ApplyValueCsv then stores checked rows, so a caller that parses before applying either imports
 * the whole file or changes nothing.
 */
#include "settings/value_csv.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/trim.h"
#include "device/value_range.h"

namespace qvs {

namespace {

// Compared with the first row's fields after trimming and unquoting, so blanks or quotes around
// the names are accepted.
constexpr const char* Header = "panel,index,value,state,ready,error,follow";

struct TPanelRange {
    const char* Name;
    int First;  // slot of sensor 1
    int Count;
    bool Follows;  // sensor 1 carries a follow flag
};

// Each panel covers Count consecutive slots from First, and row index n maps to slot First + n -
// 1; for example, wood 3 is VWood1 + 2.
constexpr std::array<TPanelRange, 4> Panels{{
    {"temp", VTemp1, 4, true},
    {"emc", VEMC1, 4, true},
    {"wood", VWood1, 10, true},
    {"woodtemp", VWoodTemp1, 4, false},
}};

// Sign and magnitude are written apart, so -5 gives "-0.5" and 253 gives "25.3"; ParseTenths reads
// both back exactly.
std::string ValueText(std::int16_t tenths) {
    int t = tenths;
    std::string s = t < 0 ? "-" : "";
    int a = std::abs(t);
    return s + std::to_string(a / 10) + "." + std::to_string(a % 10);
}

// Unknown states are written as their number, which ParseValueCsv accepts through ParseWhole.
std::string StateText(std::int32_t state) {
    switch (state) {
        case 0:
            return "off";
        case 1:
            return "passive";
        case 2:
            return "active";
        default:
            return std::to_string(state);
    }
}

// A line end of a file written on another system counts as a blank too.
std::string TrimField(std::string_view s) { return std::string(Trim(s, " \t\r")); }

// Splits at commas; a field may be quoted as spreadsheets write it ("" inside is one quote).
std::optional<std::vector<std::string>> SplitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    // Marks a field that opened with a quote: it keeps its blanks untrimmed, and only blanks may
    // follow its closing quote.
    bool wasQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && TrimField(field).empty() && !wasQuoted) {
            quoted = wasQuoted = true;
            field.clear();
        } else if (c == ',') {
            fields.push_back(wasQuoted ? field : TrimField(field));
            field.clear();
            wasQuoted = false;
        } else if (wasQuoted && c != ' ' && c != '\t' && c != '\r') {
            return std::nullopt;  // text after a closing quote
        } else {
            field += c;
        }
    }
    // Lines are split at '\n' before this runs, so a quoted field cannot span lines and an open
    // quote at line end is an error.
    if (quoted) {
        return std::nullopt;
    }
    // The last field is always added, so a line with n commas gives n + 1 fields.
    fields.push_back(wasQuoted ? field : TrimField(field));
    return fields;
}

template <typename T>
std::optional<T> ParseWhole(const std::string& s) {
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole string must be consumed, so "12x" and " 12" fail. from_chars also rejects a
    // leading '+' and reports overflow as an error.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
        return std::nullopt;
    }
    return v;
}

// "25.3", "-4", "12.50": tenths, or none when finer or out of range.
std::optional<std::int16_t> ParseTenths(const std::string& s) {
    // Example "12.50": whole "12", fraction "50", the trailing 0 passes, giving 125. "12.55"
    // fails, ".5" gives 5, and "-" alone fails because it has no digits.
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    std::string whole;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        whole += s[i++];
    }
    std::string fraction;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            fraction += s[i++];
        }
    }
    // Six whole digits at most keep stol and the times-ten step within long; ValueTenthsFit then
    // applies the real range.
    if (i != s.size() || (whole.empty() && fraction.empty()) || whole.size() > 6) {
        return std::nullopt;
    }
    // Digits past the first decimal must be zeros: the table holds tenths exactly.
    if (fraction.size() > 1 && fraction.find_first_not_of('0', 1) != std::string::npos) {
        return std::nullopt;
    }
    long tenths = (whole.empty() ? 0 : std::stol(whole)) * 10 + (fraction.empty() ? 0 : fraction[0] - '0');
    if (negative) {
        tenths = -tenths;
    }
    if (!ValueTenthsFit(tenths)) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(tenths);
}

std::optional<bool> ParseFlag(const std::string& s) {
    // Exact and case-sensitive: "True" or " 1" inside quotes fail.
    if (s == "1" || s == "true") {
        return true;
    }
    if (s == "0" || s == "false") {
        return false;
    }
    return std::nullopt;
}

// A field as an error message shows it: in quotes, at most a short excerpt, with anything that is not
// printable ASCII (a NUL that would cut the message, a line break, bytes of another encoding) escaped.
std::string Quoted(const std::string& field) {
    constexpr std::size_t MaxShown = 32;
    std::string out = "\"";
    // The cut-off counts input bytes, so a 40-byte field shows its first 32 and then "(40 bytes,
    // cut short)".
    for (std::size_t i = 0; i < field.size() && i < MaxShown; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    out += '"';
    if (field.size() > MaxShown) out += " (" + std::to_string(field.size()) + " bytes, cut short)";
    return out;
}

// Throwing ends the parse at the first bad row; rows already checked are discarded with the
// vector.
[[noreturn]] void Fail(std::size_t row, const std::string& what) {
    throw TValueCsvError("row " + std::to_string(row) + ": " + what);
}

}  // namespace

std::string WriteValueCsv(std::span<const TSensorValue, ValueCount> values, TFollowFlags follow) {
    // Lines end in CRLF; ParseValueCsv strips the '\r' when it trims fields.
    std::string out = std::string(Header) + "\r\n";
    for (const auto& p : Panels) {
        for (int i = 0; i < p.Count; ++i) {
            const TSensorValue& v = values[p.First + i];
            std::string followText;
            // The follow column is filled only on sensor 1 of the panels that follow; every other
            // row leaves it empty, which on import means no change.
            if (p.Follows && i == 0) {
                bool f = p.First == VTemp1 ? follow.Temp : p.First == VEMC1 ? follow.EMC : follow.Wood;
                followText = f ? "1" : "0";
            }
            out += std::string(p.Name) + "," + std::to_string(i + 1) + "," + ValueText(v.Value) + "," +
                   StateText(v.State) + "," + (v.Ready ? "1" : "0") + "," + (v.Error ? "1" : "0") + "," +
                   followText + "\r\n";
        }
    }
    return out;
}

std::vector<TValueCsvRow> ParseValueCsv(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);  // a byte-order mark some spreadsheets write
    }
    std::vector<TValueCsvRow> rows;
    // The 1-based row that set each slot; 0 means not given yet, and rows count from 1, so 0 is
    // never a real row.
    std::array<std::size_t, ValueCount> givenAt{};
    bool headerSeen = false;
    std::size_t row = 0;
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without '\n' is still read.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        // Blank lines are counted too, so row numbers in messages match the file's lines.
        ++row;
        if (TrimField(line).empty()) {
            continue;
        }
        auto fields = SplitFields(line);
        if (!fields) {
            Fail(row, "a quote is not closed where it should be");
        }
        // The first non-blank line must be the header; blank lines before it are allowed.
        if (!headerSeen) {
            std::string joined;
            for (const auto& f : *fields) {
                joined += (joined.empty() ? "" : ",") + f;
            }
            if (joined != Header) {
                Fail(row, std::string("the first row must be the header ") + Header);
            }
            headerSeen = true;
            continue;
        }
        if (fields->size() != 7) {
            Fail(row, "has " + std::to_string(fields->size()) + " fields, not 7");
        }
        const auto& f = *fields;
        const TPanelRange* panel = nullptr;
        for (const auto& p : Panels) {
            // Panel names differ, so at most one matches.
            if (f[0] == p.Name) {
                panel = &p;
            }
        }
        if (!panel) {
            Fail(row, "panel " + Quoted(f[0]) + " is not temp, emc, wood or woodtemp");
        }
        auto index = ParseWhole<int>(f[1]);
        if (!index || *index < 1 || *index > panel->Count) {
            Fail(row,
                 "index " + Quoted(f[1]) + " is not 1 to " + std::to_string(panel->Count) + " of " + f[0]);
        }
        TValueCsvRow r;
        r.Slot = panel->First + *index - 1;
        if (givenAt[r.Slot] != 0) {
            Fail(row, f[0] + " " + f[1] + " was already given in row " + std::to_string(givenAt[r.Slot]));
        }
        givenAt[r.Slot] = row;
        auto value = ParseTenths(f[2]);
        if (!value) {
            Fail(row, "value " + Quoted(f[2]) + " is not a number with one decimal " + ValueRangeText());
        }
        r.Value = *value;
        // Named states first, then any whole number, so everything WriteValueCsv writes reads
        // back.
        if (f[3] == "off" || f[3] == "passive" || f[3] == "active") {
            r.State = f[3] == "off" ? 0 : f[3] == "passive" ? 1 : 2;
        } else if (auto state = ParseWhole<std::int32_t>(f[3])) {
            r.State = *state;
        } else {
            Fail(row, "state " + Quoted(f[3]) + " is not off, passive, active or a whole number");
        }
        auto ready = ParseFlag(f[4]);
        auto error = ParseFlag(f[5]);
        if (!ready) {
            Fail(row, "ready " + Quoted(f[4]) + " is not 0 or 1");
        }
        if (!error) {
            Fail(row, "error " + Quoted(f[5]) + " is not 0 or 1");
        }
        r.Ready = *ready;
        r.Error = *error;
        // An empty follow field leaves Follow unset, and ApplyValueCsv keeps that flag as it was.
        if (!f[6].empty()) {
            if (!panel->Follows || *index != 1) {
                Fail(row, "follow belongs only to sensor 1 of temp, emc and wood");
            }
            r.Follow = ParseFlag(f[6]);
            if (!r.Follow) {
                Fail(row, "follow " + Quoted(f[6]) + " is not 0 or 1");
            }
        }
        rows.push_back(r);
    }
    // Reached by empty text or text with only blank lines.
    if (!headerSeen) {
        throw TValueCsvError(std::string("the file is empty: the first row must be the header ") + Header);
    }
    return rows;
}

void ApplyValueCsv(const std::vector<TValueCsvRow>& rows, std::span<TSensorValue, ValueCount> values,
                   TFollowFlags& follow) {
    for (const auto& r : rows) {
        TSensorValue& v = values[r.Slot];
        v.Value = r.Value;
        v.State = r.State;
        v.Ready = r.Ready;
        v.Error = r.Error;
        if (r.Follow) {
            (r.Slot == VTemp1 ? follow.Temp : r.Slot == VEMC1 ? follow.EMC : follow.Wood) = *r.Follow;
        }
    }
}

}  // namespace qvs
