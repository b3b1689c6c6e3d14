/*
 * Turns one TExchange into the texts people and programs read. DescribeExchange decodes the
 * request and answer once into fields, and ConsoleLine, JsonLine and CsvLine each lay those fields
 * out in their own form. ParseTrafficCsv reads rows written by CsvLine back after checking the
 * header. It keeps a row only when its numbers and hex bytes read back whole, and lists the line
 * numbers of the rows it skips. ReadTrafficCsvFile reads the file first and puts the path in front
 * of any error.
 */
#include "app/traffic_format.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "app/headless.h"
#include "comm/frame.h"
#include "device/exchange_decoder.h"
#include "settings/user_files.h"

namespace qvs {

namespace {

// A negative module means the frame had no address; only the low byte is printed, so 0x1A1 gives
// "0xA1" and the text always fits the buffer.
std::string ModuleText(int module) {
    if (module < 0) return "-";
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", module & 0xFF);
    return text;
}

// A negative turnaround means none was measured, and it prints as "-".
std::string MsText(double ms) {
    if (ms < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms);
    return text;
}

// The milliseconds give the local hours, minutes and seconds; the microseconds within the second
// are appended after the point.
std::string TimeText(std::int64_t timeUs) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeUs / 1000);
    char micro[8];
    // The remainder keeps the part below one second, padded to six digits: 1'000'000'000'123'456
    // gives "123456", and 5 gives "000005".
    std::snprintf(micro, sizeof micro, "%06d", static_cast<int>(timeUs % 1000000));
    return time.toString("HH:mm:ss.").toStdString() + micro;
}

// A CSV field: quoted when it holds a separator, a quote or a line end; inner quotes doubled.
std::string CsvField(const std::string& text) {
    // A field with none of these characters is written as it is; a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// "01 a1 04" back into bytes; false for anything that does not read back the same.
bool HexBytesBack(const std::string& hex, std::string& out) {
    // However fromHex treats stray characters, the bytes are encoded again with single spaces and
    // compared with the lowercased input. "01 A1" passes, while "01a1" or "01  a1" fail. An empty
    // field passes and gives no bytes.
    const QByteArray raw = QByteArray::fromHex(QByteArray::fromStdString(hex));
    if (raw.toHex(' ').toStdString() != QByteArray::fromStdString(hex).toLower().toStdString()) return false;
    out = raw.toStdString();
    return true;
}

// The text must be non-empty and wholly used: "12x", "" and a value out of range for T all fail.
// from_chars takes no leading '+' or spaces.
template <typename T>
bool WholeField(const std::string& text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Matches the twelve names in CsvHeader and the twelve fields CsvLine writes.
constexpr std::size_t CsvFieldCount = 12;

}  // namespace

// A request counts as taken in unless it failed with no answer at all; its command is the first
// packet byte, or -1 when the packet is empty.
int ExchangeCommand(const TExchange& exchange) {
    if (exchange.Result != ceOK && exchange.Answer.empty()) return -1;
    const auto packet = FramePacketBytes(exchange.Request);
    return packet.empty() ? -1 : packet[0];
}

bool IsErrorExchange(const TExchange& exchange) {
    // A fault put on purpose is what a user looking for errors wants to see first.
    return exchange.Result != ceOK || !exchange.Fault.empty() || IsErrorAnswer(FramePacketBytes(exchange.Answer));
}

std::string FaultKindOf(const TExchange& exchange) {
    // "fault 2: checksum:cmd=0x51" -> "checksum"; the rule text begins with its kind.
    const std::size_t colon = exchange.Fault.find(": ");
    // An empty Fault has no ": " either, so it gives an empty kind.
    if (colon == std::string::npos) return {};
    const std::string rule = exchange.Fault.substr(colon + 2);
    // The kind runs up to the first colon, space or tab; "fault 1: silent" has none and gives
    // "silent" whole.
    return rule.substr(0, rule.find_first_of(": \t"));
}

TExchangeText DescribeExchange(const TExchange& exchange) {
    TExchangeText text;
    text.Time = TimeText(exchange.TimeUs);
    text.Module = ModuleText(exchange.Module);
    const auto request = FramePacketBytes(exchange.Request);
    // Uses the same test as ExchangeCommand, so a request shows decoded exactly when it has a
    // command code.
    const bool takenIn = exchange.Result == ceOK || !exchange.Answer.empty();
    // A request that was not taken in is not decoded; its whole raw frame is shown in hex instead.
    text.Command = takenIn ? DecodeRequest(request) : "[" + HexBytes(exchange.Request) + "]";
    text.Result = ResultText(exchange.Result);
    // The answer is decoded against the request's packet, since its meaning depends on what was
    // asked.
    text.Answer = exchange.Answer.empty() ? "-" : DecodeAnswer(request, FramePacketBytes(exchange.Answer));
    text.Ms = MsText(exchange.TurnaroundMs);
    return text;
}

std::string ConsoleLine(const TExchange& exchange) {
    const TExchangeText t = DescribeExchange(exchange);
    std::string line = t.Time + "  " + t.Module + "  " + t.Command + "  " + t.Result + "  " + t.Answer + "  " + t.Ms;
    // The fault is added only when a rule changed the exchange.
    if (!exchange.Fault.empty()) line += "  [" + exchange.Fault + "]";
    return line;
}

// Absent values become JSON null here, not "-": module, answer_decoded and turnaround_ms. The
// fault key is left out entirely when empty. request and answer hold the raw frames in hex.
std::string JsonLine(const TExchange& exchange) {
    const TExchangeText t = DescribeExchange(exchange);
    QJsonObject o;
    o["seq"] = static_cast<qint64>(exchange.Seq);
    o["time_us"] = static_cast<qint64>(exchange.TimeUs);
    o["module"] = exchange.Module < 0 ? QJsonValue() : QJsonValue(exchange.Module);
    o["request"] = QString::fromStdString(HexBytes(exchange.Request));
    o["command"] = QString::fromStdString(t.Command);
    o["result"] = exchange.Result;
    o["result_text"] = QString::fromStdString(t.Result);
    o["answer"] = QString::fromStdString(HexBytes(exchange.Answer));
    o["answer_decoded"] =
        exchange.Answer.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(t.Answer));
    o["turnaround_ms"] = exchange.TurnaroundMs < 0 ? QJsonValue() : QJsonValue(exchange.TurnaroundMs);
    if (!exchange.Fault.empty()) o["fault"] = QString::fromStdString(exchange.Fault);
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// The order must match the fields array in CsvLine and the indexes ParseTrafficCsv reads: 0, 1, 3,
// 4, 6, 8, 10 and 11.
std::string CsvHeader() {
    return "seq,time_us,time,module,request,command,result,result_text,answer,answer_decoded,turnaround_ms,"
           "fault";
}

std::string CsvLine(const TExchange& exchange) {
    const TExchangeText t = DescribeExchange(exchange);
    // Absent module, decoded answer and turnaround are written as empty fields so the parser can
    // read them as absent. The time, command, result_text and answer_decoded fields are for people
    // only and are not read back.
    const std::string fields[] = {std::to_string(exchange.Seq),
                                  std::to_string(exchange.TimeUs),
                                  t.Time,
                                  exchange.Module < 0 ? std::string() : std::to_string(exchange.Module),
                                  HexBytes(exchange.Request),
                                  t.Command,
                                  std::to_string(exchange.Result),
                                  t.Result,
                                  HexBytes(exchange.Answer),
                                  exchange.Answer.empty() ? std::string() : t.Answer,
                                  exchange.TurnaroundMs < 0 ? std::string() : t.Ms,
                                  exchange.Fault};
    std::string line;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        // A separator goes before every field but the first.
        if (i > 0) line += ',';
        line += CsvField(fields[i]);
    }
    return line;
}

}  // namespace qvs

namespace qvs {

TCsvTraffic ParseTrafficCsv(const std::string& text) {
    TCsvTraffic table;
    // Read position shared with nextRow; each call continues where the last row ended.
    std::size_t at = 0;
    // One-based line number, advanced on every line end, including those inside quoted fields.
    int line = 1;
    // One row: fields split at commas outside quotes; a quoted field may hold line ends.
    const auto nextRow = [&](std::vector<std::string>& fields, int& firstLine, bool& closed) {
        // A row starts with one empty field, so a blank line gives exactly one empty field.
        fields.assign(1, std::string());
        firstLine = line;
        closed = true;
        bool quoted = false;
        while (at < text.size()) {
            const char c = text[at++];
            if (quoted) {
                // Inside quotes, a doubled quote stands for one quote, and a single quote ends the
                // quoting.
                if (c == '"' && at < text.size() && text[at] == '"') {
                    fields.back() += '"';
                    ++at;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    if (c == '\n') ++line;
                    fields.back() += c;
                }
            } else if (c == '"') {
                // A quote outside quotes starts quoting wherever it falls in the field.
                quoted = true;
            } else if (c == ',') {
                fields.emplace_back();
            } else if (c == '\n') {
                ++line;
                return;
            } else if (c != '\r') {
                fields.back() += c;
            }
        }
        // The row is marked not closed only when the text ends inside quotes.
        closed = !quoted;
    };
    std::vector<std::string> fields;
    int first = 0;
    bool closed = true;
    nextRow(fields, first, closed);
    std::string header;
    // The header fields are joined again without quotes, so an empty text (one empty field) also
    // fails the check below.
    for (std::size_t i = 0; i < fields.size(); ++i) header += (i ? "," : "") + fields[i];
    if (header != CsvHeader()) throw std::runtime_error("the first line is not the traffic table's header");
    while (at < text.size()) {
        nextRow(fields, first, closed);
        // Rows of only spaces or tabs are passed over without being listed as skipped.
        if (fields.size() == 1 && fields[0].find_first_not_of(" \t") == std::string::npos) continue;
        TExchange e;
        // The row must be closed, have exactly twelve fields, and have whole numbers for seq,
        // time_us and result and exact hex for the request and answer.
        bool good = closed && fields.size() == CsvFieldCount && WholeField(fields[0], e.Seq) &&
                    WholeField(fields[1], e.TimeUs) && WholeField(fields[6], e.Result) &&
                    HexBytesBack(fields[4], e.Request) && HexBytesBack(fields[8], e.Answer);
        // An empty module field stays absent; any other must be a whole integer.
        if (good && !fields[3].empty()) good = WholeField(fields[3], e.Module);
        if (good && !fields[10].empty()) {
            char* end = nullptr;
            e.TurnaroundMs = std::strtod(fields[10].c_str(), &end);
            // The turnaround must be read to its very end, so "1.5ms" fails the row.
            good = end == fields[10].c_str() + fields[10].size();
        }
        if (!good) {
            // The row's first line is recorded, which for a quoted multi-line row is where it
            // began.
            table.SkippedLines.push_back(first);
            continue;
        }
        e.Fault = fields[11];
        table.Records.push_back(std::move(e));
    }
    return table;
}

TCsvTraffic ReadTrafficCsvFile(const std::string& path) {
    std::string text;
    // 1 << 30 bytes, that is 1'073'741'824.
    constexpr std::size_t MaxTableSize = std::size_t{1} << 30;
    if (const int code = ReadUserFile(path, text, MaxTableSize)) {
        throw std::runtime_error("\"" + path + "\": " + FileErrorText(code));
    }
    try {
        return ParseTrafficCsv(text);
    } catch (const std::runtime_error& error) {
        // Header errors come back with the path in front, in the same form as read errors.
        throw std::runtime_error("\"" + path + "\": " + error.what());
    }
}

}  // namespace qvs
