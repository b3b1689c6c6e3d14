#include "app/run_log.h"

#include <QString>
#include <cstdio>
#include <stdexcept>

#include "app/paths.h"
#include "settings/settings_records.h"
#include "settings/user_files.h"

namespace qvs {

TRunLog RunLog;

void TRunLog::Clear() { lines_.clear(); }

void TRunLog::AddLogLine(const std::string& text) {
    // One entry per line, so the file gets CR LF after every line whatever the text held.
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find_first_of("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        lines_.push_back(line);
        if (listener_) listener_(line);
        if (end == std::string::npos) break;
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
        if (start == text.size()) break;
    }
}

namespace {

const char* SectionSubject(TSettingsSection section) {
    switch (section) {
        case TSettingsSection::Comm:
            return "komunikacionih podešavanja";
        case TSettingsSection::CommView:
            return "dozvole komunikacionih podešavanja";
        case TSettingsSection::View:
            return "izgleda";
        case TSettingsSection::Config:
            return "konfiguracije";
        case TSettingsSection::Value:
            break;
    }
    return "vrednosti";
}

// The locale's long time format names the time zone; a log line wants the clock time.
QString WithoutTimeZone(const QString& format) {
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        out += c;
    }
    return out.simplified();
}

std::string Pad(int value, const char* format) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string LoadLogLine(TSettingsSection section, bool sectionRead) {
    return std::string(sectionRead ? "čitanje - " : "inicijalizacija - ") + SectionSubject(section);
}

std::string SaveLogLine(TSettingsSection section) { return std::string("upis - ") + SectionSubject(section); }

std::string SessionTimestamp(const QDateTime& when, const QLocale& locale) {
    QString date = locale.toString(when.date(), QLocale::ShortFormat);
    QString time = locale.toString(when.time(), WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    return (date + u' ' + time).toStdString();
}

std::string StartSessionLine(const QDateTime& when, const QLocale& locale) {
    return "Start session: " + SessionTimestamp(when, locale);
}

std::string EndSessionLine(const QDateTime& when, const QLocale& locale) {
    return "End session: " + SessionTimestamp(when, locale);
}

std::string CommSetupLine(const TCommSetupSummary& setup) {
    std::string line = "Setup COM: ";
    line += setup.TypeCom == 0 ? setup.COMPort : setup.TCPHost + ":" + setup.TCPPort;
    line += " address unit:" + std::to_string(setup.Address);
    line += " baud:" + setup.Baud;
    line += " timeout:" + std::to_string(setup.TimeOut);
    line += " retrying:" + std::to_string(setup.Retrying);
    return line;
}

void LogCommSetup() {
    TCommSetupSummary summary;
    summary.TypeCom = CommSetup.TypeCom;
    summary.COMPort = CommSetup.GetCOMPort();
    summary.TCPHost = CommSetup.TCPHost;
    summary.TCPPort = CommSetup.TCPPort;
    summary.Address = CommSetup.Address;
    summary.Baud = CommSetup.GetBaud();
    summary.TimeOut = CommSetup.TimeOut;
    summary.Retrying = CommSetup.Retrying;
    RunLog.AddLogLine(CommSetupLine(summary));
}

std::string LogFileName(const QDateTime& when) {
    QDate d = when.date();
    QTime t = when.time();
    return "QVS_SIM_" + Pad(d.year(), "%.4d") + Pad(d.month(), "%.2d") + Pad(d.day(), "%.2d") + "_" +
           Pad(t.hour(), "%.2d") + Pad(t.minute(), "%.2d") + Pad(t.second(), "%.2d") + ".log";
}

std::string LogFileText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string WriteLogFile(const std::string& workingDir, const std::vector<std::string>& lines,
                         const QDateTime& when) {
    const std::string folder = JoinPath(workingDir, "Log");
    if (int err = CreateFolder(folder)) {
        throw std::runtime_error("Ne mogu da napravim folder \"" + folder + "\": " + FileErrorText(err));
    }
    const std::string path = JoinPath(folder, LogFileName(when));
    if (int err = ReplaceFile(path, LogFileText(lines))) {
        throw std::runtime_error("Ne mogu da upišem log fajl \"" + path + "\": " + FileErrorText(err));
    }
    return path;
}

}  // namespace qvs
