#include "app/run_log.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFile>
#endif
#include <stdexcept>

#include "app/paths.h"
#include "common/eintr.h"
#include "settings/settings_records.h"
#include "settings/user_files.h"

namespace qvs {

// The working file. On POSIX systems it is a plain descriptor: Qt's file classes touch about
// 0.3 MB of library pages that a headless run needs for nothing else.
class TRunLog::TWorkingFile {
public:
    explicit TWorkingFile(std::string path) : path_(std::move(path)) {}
    ~TWorkingFile() { Close(); }
    TWorkingFile(const TWorkingFile&) = delete;
    TWorkingFile& operator=(const TWorkingFile&) = delete;

    // Creates the file; false when it cannot, or when anything is at the path already (another
    // run's working file is never overwritten).
    bool OpenNew() {
#ifdef Q_OS_UNIX
        fd_ = RetryOnEintr([&] { return ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
        // Held while the run lives, so a later start tells this file from one a killed run left.
        if (fd_ >= 0) ::flock(fd_, LOCK_EX | LOCK_NB);
        return fd_ >= 0;
#else
        file_.setFileName(QString::fromStdString(path_));
        return file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
#endif
    }
    // Unbuffered: the bytes are with the system when this returns, whatever happens next.
    bool Write(std::string_view text) {
#ifdef Q_OS_UNIX
        return WriteAll(fd_, text) == 0;
#else
        return file_.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
#endif
    }
    void Close() {
#ifdef Q_OS_UNIX
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
#else
        file_.close();
#endif
    }
    void Remove() {
        Close();
#ifdef Q_OS_UNIX
        ::unlink(path_.c_str());
#else
        file_.remove();
#endif
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
#ifdef Q_OS_UNIX
    int fd_ = -1;
#else
    QFile file_;
#endif
};

TRunLog::TRunLog() = default;
TRunLog::~TRunLog() = default;

void TRunLog::Clear() {
    lines_.clear();
    CloseWorkingFile();
}

bool TRunLog::KeepInFile(const std::string& path) {
    CloseWorkingFile();
    auto file = std::make_unique<TWorkingFile>(path);
    if (!file->OpenNew()) return false;
    if (!file->Write(LogFileText(lines_))) return false;
    file_ = std::move(file);
    return true;
}

std::string TRunLog::WorkingFile() const { return file_ ? file_->Path() : std::string(); }

void TRunLog::DropWorkingFile() {
    if (!file_) return;
    file_->Remove();
    file_.reset();
}

void TRunLog::CloseWorkingFile() { file_.reset(); }

void TRunLog::AddLogLine(const std::string& text) {
    // One entry per line, so the file gets CR LF after every line whatever the text held.
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find_first_of("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        lines_.push_back(line);
        if (file_) {
            if (!file_->Write(line + "\r\n")) CloseWorkingFile();
        }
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

bool PathExists(const std::string& path) {
#ifdef Q_OS_UNIX
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
#else
    return QFile::exists(QString::fromStdString(path));
#endif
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

// The system locale and Qt's date formatting touch about 0.7 MB of library pages that a headless
// run needs for nothing else; under the C locale the text is written out here instead.
std::string SessionTimestamp(const QDateTime& when) {
    if (ClockLocaleIsC([](const char* name) { return std::getenv(name); })) {
        if (std::string text = CLocaleTimestamp(when); !text.empty()) return text;
    }
    return SessionTimestamp(when, QLocale::system());
}

std::string StartSessionLine(const QDateTime& when, const QLocale& locale) {
    return "Start session: " + SessionTimestamp(when, locale);
}

std::string StartSessionLine(const QDateTime& when) { return "Start session: " + SessionTimestamp(when); }

std::string EndSessionLine(const QDateTime& when, const QLocale& locale) {
    return "End session: " + SessionTimestamp(when, locale);
}

std::string EndSessionLine(const QDateTime& when) { return "End session: " + SessionTimestamp(when); }

bool ClockLocaleIsC(const TEnvironmentReader& environment) {
    const auto value = [&environment](const char* name) {
        const char* text = environment(name);
        return std::string_view(text == nullptr ? "" : text);
    };
    // As Qt reads them: the time category gives the formats and names, the number category the digits.
    const auto isC = [&](const char* category) {
        std::string_view name = value("LC_ALL");
        if (name.empty()) name = value(category);
        if (name.empty()) name = value("LANG");
        if (name.empty()) return true;  // nothing set: the C locale
        name = name.substr(0, name.find_first_of(".@"));  // codeset and modifier change nothing here
        return name == "C" || name == "POSIX";
    };
    return isC("LC_TIME") && isC("LC_NUMERIC");
}

std::string CLocaleTimestamp(const QDateTime& when) {
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!when.isValid()) return {};
    int year = 0, month = 0, day = 0;
    when.date().getDate(&year, &month, &day);
    if (year < 1 || year > 9999) return {};
    const QTime time = when.time();
    char text[32];
    std::snprintf(text, sizeof text, "%d %s %.4d %.2d:%.2d:%.2d", day, Months[month - 1], year, time.hour(),
                  time.minute(), time.second());
    return text;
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

std::string CommSetupLine(const TCommSetup& setup) {
    TCommSetupSummary summary;
    summary.TypeCom = setup.TypeCom;
    summary.COMPort = setup.GetCOMPort();
    summary.TCPHost = setup.TCPHost;
    summary.TCPPort = setup.TCPPort;
    summary.Address = setup.Address;
    summary.Baud = setup.GetBaud();
    summary.TimeOut = setup.TimeOut;
    summary.Retrying = setup.Retrying;
    return CommSetupLine(summary);
}

std::string LogFileName(const QDateTime& when) {
    QDate d = when.date();
    QTime t = when.time();
    return "QVS_SIM_" + Pad(d.year(), "%.4d") + Pad(d.month(), "%.2d") + Pad(d.day(), "%.2d") + "_" +
           Pad(t.hour(), "%.2d") + Pad(t.minute(), "%.2d") + Pad(t.second(), "%.2d") + ".log";
}

std::string WorkingLogFileName(const QDateTime& when, int attempt) {
    std::string name = LogFileName(when);
    name.resize(name.size() - 4);  // ".log"
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return name + ".log.part";
}

bool KeepLogInFile(TRunLog& log, const std::string& workingDir, const QDateTime& when) {
    const std::string folder = JoinPath(workingDir, "Log");
    if (CreateFolder(folder) != 0) return false;
    constexpr int Attempts = 10;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        const std::string path = JoinPath(folder, WorkingLogFileName(when, attempt));
        if (log.KeepInFile(path)) {
#ifdef Q_OS_UNIX
            struct stat info {};
            if (geteuid() == 0 && stat(folder.c_str(), &info) == 0) {
                [[maybe_unused]] const int ignored = chown(path.c_str(), info.st_uid, info.st_gid);
            }
#endif
            return true;
        }
        if (PathExists(path)) continue;
        return false;
    }
    return false;
}

namespace {

constexpr std::string_view PartSuffix = ".part";
const char* const UnfinishedLine =
    "End session: not recorded; the run did not end in order (this log was finished at the next start)";

// A name beside the working file's final one that no file has yet; empty when ten are taken.
std::filesystem::path FreeLogName(const std::filesystem::path& part) {
    std::string name = part.filename().string();
    name.resize(name.size() - PartSuffix.size());  // "...log"
    const std::string stem = name.substr(0, name.size() - 4);
    for (int n = 1; n <= 10; ++n) {
        const std::filesystem::path candidate =
            part.parent_path() / (n == 1 ? name : stem + "-" + std::to_string(n) + ".log");
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate;
    }
    return {};
}

// Gives a killed run's working file its final name and the line saying how it ended; the name, or
// empty when it is another run's that still lives, or cannot be finished.
std::string FinishLeftoverLog(const std::filesystem::path& part) {
    const std::filesystem::path target = FreeLogName(part);
    if (target.empty()) return {};
#ifdef Q_OS_UNIX
    const int fd = RetryOnEintr(
        [&] { return ::open(part.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return {};
    struct stat info {};
    // A running simulator holds its own working file locked.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(part.c_str(), target.c_str()) != 0) {
        ::close(fd);
        return {};
    }
    char last = '\n';
    if (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) != 1) last = '\n';
    std::string tail = std::string(last == '\n' ? "" : "\r\n") + UnfinishedLine + "\r\n";
    const bool written = WriteAll(fd, tail) == 0;
    ::close(fd);
    return written ? target.filename().string() : std::string();
#else
    // A file another run has open cannot be renamed here: that is how a live one is told apart.
    std::error_code error;
    std::filesystem::rename(part, target, error);
    if (error) return {};
    QFile file(QString::fromStdWString(target.wstring()));
    if (!file.open(QIODevice::ReadWrite)) return {};
    char last = '\n';
    if (file.size() > 0 && file.seek(file.size() - 1)) file.getChar(&last);
    file.seek(file.size());
    const std::string tail = std::string(last == '\n' ? "" : "\r\n") + UnfinishedLine + "\r\n";
    if (file.write(tail.data(), static_cast<qint64>(tail.size())) != static_cast<qint64>(tail.size())) return {};
    return target.filename().string();
#endif
}

}  // namespace

std::vector<std::string> FinishLeftoverLogs(const std::string& workingDir) {
    std::vector<std::string> finished;
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::path(JoinPath(workingDir, "Log")), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= PartSuffix.size() + 4 || !name.ends_with(".log.part")) continue;
        if (std::string done = FinishLeftoverLog(it->path()); !done.empty()) finished.push_back(std::move(done));
    }
    return finished;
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
