#include "app/trace_file.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvs {

namespace {

// "01 a1 04" back into bytes; false for anything that does not read back the same.
bool HexField(const QJsonObject& record, const char* name, std::string& out) {
    const QJsonValue value = record.value(name);
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isString()) return false;
    const QByteArray hex = value.toString().toLatin1();
    const QByteArray raw = QByteArray::fromHex(hex);
    // fromHex skips what is not a digit: a field that does not read back whole is refused.
    if (raw.toHex(' ') != hex.toLower()) return false;
    out = raw.toStdString();
    return true;
}

}  // namespace

std::vector<TExchange> ParseTraceText(const std::string& text) {
    std::vector<TExchange> records;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        const QJsonObject o = doc.object();
        // A writer's note of exchanges it missed: no record, the seq numbers keep the gap.
        if (doc.isObject() && o.contains("dropped") && !o.contains("seq")) continue;
        TExchange e;
        if (!doc.isObject() || !HexField(o, "request", e.Request) || !HexField(o, "answer", e.Answer)) {
            throw std::runtime_error("line " + std::to_string(number) + " is not a trace record");
        }
        e.Seq = static_cast<std::uint64_t>(o.value("seq").toInteger(number));
        e.TimeUs = o.value("time_us").toInteger(0);
        e.Module = o.value("module").isDouble() ? o.value("module").toInt(-1) : -1;
        e.Result = o.value("result").toInt(0);
        e.TurnaroundMs = o.value("turnaround_ms").isDouble() ? o.value("turnaround_ms").toDouble() : -1;
        e.Fault = o.value("fault").toString().toStdString();
        records.push_back(std::move(e));
    }
    return records;
}

std::vector<TExchange> ReadTraceFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the trace file '" + path + "'");
    std::stringstream text;
    text << in.rdbuf();
    try {
        return ParseTraceText(text.str());
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("the trace file '" + path + "': " + error.what());
    }
}

}  // namespace qvs
