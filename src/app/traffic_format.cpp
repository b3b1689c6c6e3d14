#include "app/traffic_format.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "app/headless.h"
#include "comm/frame.h"
#include "device/exchange_decoder.h"

namespace qvs {

namespace {

std::string ModuleText(int module) {
    if (module < 0) return "-";
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", module & 0xFF);
    return text;
}

std::string MsText(double ms) {
    if (ms < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms);
    return text;
}

std::string TimeText(std::int64_t timeUs) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeUs / 1000);
    char micro[8];
    std::snprintf(micro, sizeof micro, "%06d", static_cast<int>(timeUs % 1000000));
    return time.toString("HH:mm:ss.").toStdString() + micro;
}

// A CSV field: quoted when it holds a separator, a quote or a line end; inner quotes doubled.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

}  // namespace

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
    if (colon == std::string::npos) return {};
    const std::string rule = exchange.Fault.substr(colon + 2);
    return rule.substr(0, rule.find_first_of(": \t"));
}

TExchangeText DescribeExchange(const TExchange& exchange) {
    TExchangeText text;
    text.Time = TimeText(exchange.TimeUs);
    text.Module = ModuleText(exchange.Module);
    const auto request = FramePacketBytes(exchange.Request);
    const bool takenIn = exchange.Result == ceOK || !exchange.Answer.empty();
    text.Command = takenIn ? DecodeRequest(request) : "[" + HexBytes(exchange.Request) + "]";
    text.Result = ResultText(exchange.Result);
    text.Answer = exchange.Answer.empty() ? "-" : DecodeAnswer(request, FramePacketBytes(exchange.Answer));
    text.Ms = MsText(exchange.TurnaroundMs);
    return text;
}

std::string ConsoleLine(const TExchange& exchange) {
    const TExchangeText t = DescribeExchange(exchange);
    std::string line = t.Time + "  " + t.Module + "  " + t.Command + "  " + t.Result + "  " + t.Answer + "  " + t.Ms;
    if (!exchange.Fault.empty()) line += "  [" + exchange.Fault + "]";
    return line;
}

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

std::string CsvHeader() {
    return "seq,time_us,time,module,request,command,result,result_text,answer,answer_decoded,turnaround_ms,"
           "fault";
}

std::string CsvLine(const TExchange& exchange) {
    const TExchangeText t = DescribeExchange(exchange);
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
        if (i > 0) line += ',';
        line += CsvField(fields[i]);
    }
    return line;
}

}  // namespace qvs
