// Any text read as a trace either skips a line (counted, with its number) or gives records; every
// record written again as a trace line reads back the same, and nothing is both kept and skipped.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/trace_file.h"

namespace {

// The fields the reader takes, as the trace writers put them.
std::string TraceLine(const qvs::TExchange& e) {
    QJsonObject o;
    o["seq"] = static_cast<qint64>(e.Seq);
    o["time_us"] = static_cast<qint64>(e.TimeUs);
    o["module"] = e.Module < 0 ? QJsonValue() : QJsonValue(e.Module);
    o["request"] = QString::fromLatin1(QByteArray::fromStdString(e.Request).toHex(' '));
    o["result"] = e.Result;
    o["answer"] = QString::fromLatin1(QByteArray::fromStdString(e.Answer).toHex(' '));
    o["turnaround_ms"] = e.TurnaroundMs < 0 ? QJsonValue() : QJsonValue(e.TurnaroundMs);
    if (!e.Fault.empty()) o["fault"] = QString::fromStdString(e.Fault);
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qvs::TTraceSkips skips;
    const auto records = qvs::ParseTraceText(text, &skips);
    std::uint64_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (!text.empty() && text.back() != '\n') ++lines;
    if (records.size() + skips.Count > lines || skips.Lines.size() > qvs::TTraceSkips::MaxNamed)
        __builtin_trap();
    for (std::size_t i = 0; i < skips.Lines.size(); ++i)
        if (skips.Lines[i] > lines || (i > 0 && skips.Lines[i] <= skips.Lines[i - 1])) __builtin_trap();
    for (const qvs::TExchange& e : records) {
        qvs::TTraceSkips again;
        const auto back = qvs::ParseTraceText(TraceLine(e) + "\n", &again);
        if (back.size() != 1 || again.Count != 0) __builtin_trap();
        const qvs::TExchange& b = back.front();
        if (b.Seq != e.Seq || b.TimeUs != e.TimeUs || b.Module != e.Module || b.Result != e.Result ||
            b.Request != e.Request || b.Answer != e.Answer || b.Fault != e.Fault) {
            __builtin_trap();
        }
    }
    return 0;
}
