#pragma once

#include <QDateTime>
#include <QLocale>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvs {

// The run's log: plain lines, oldest first, kept in memory until the orderly exit
// writes them to a file. Meanwhile they may also go to a working file as they come, so that a run
// which is killed or crashes leaves its lines so far. Main thread only.
class TRunLog {
public:
    using TListener = std::function<void(const std::string& line)>;

    TRunLog();
    ~TRunLog();
    TRunLog(const TRunLog&) = delete;
    TRunLog& operator=(const TRunLog&) = delete;

    // Forgets the lines; a working file is closed and stays.
    void Clear();
    // Makes path (a new file: an existing one is left alone) the working file and writes the lines so
    // far into it, each ended by CR LF as in the log file; later lines follow at once. False when it
    // cannot be made: the lines stay in memory only. A write that fails later stops the copying.
    bool KeepInFile(const std::string& path);
    // The working file's path; empty without one.
    std::string WorkingFile() const;
    // Closes and removes the working file, once the log is in place under its final name.
    void DropWorkingFile();
    // Appends text as new last line(s); a text with line breaks adds one line per part.
    void AddLogLine(const std::string& text);
    const std::vector<std::string>& Lines() const { return lines_; }
    // Called with every line added from now on (the window's log panel, standard output).
    void SetListener(TListener listener) { listener_ = std::move(listener); }

private:
    class TWorkingFile;
    void CloseWorkingFile();

    std::vector<std::string> lines_;
    TListener listener_;
    std::unique_ptr<TWorkingFile> file_;
};

enum class TSettingsSection { Comm, CommView, View, Config, Value };

// "čitanje - ..." when the section was read, "inicijalizacija - ..." when it was created.
std::string LoadLogLine(TSettingsSection section, bool sectionRead);
// "upis - ..."
std::string SaveLogLine(TSettingsSection section);

// Date in the locale's short date format, one blank, time in its long time format
// (without a time-zone name).
std::string SessionTimestamp(const QDateTime& when, const QLocale& locale);
// The same in the system's locale.
std::string SessionTimestamp(const QDateTime& when);
std::string StartSessionLine(const QDateTime& when, const QLocale& locale);
std::string StartSessionLine(const QDateTime& when);
std::string EndSessionLine(const QDateTime& when, const QLocale& locale);
std::string EndSessionLine(const QDateTime& when);

// Whether the system locale's dates and times are the C locale's: the time and number categories
// (LC_ALL, else LC_TIME or LC_NUMERIC, else LANG) name C or POSIX, or nothing at all. environment
// reads a variable (null when unset).
using TEnvironmentReader = std::function<const char*(const char*)>;
bool ClockLocaleIsC(const TEnvironmentReader& environment);
// The C locale's timestamp ("31 Jan 2024 17:45:02"), written out here; empty for a moment it does
// not cover (an invalid one, a year outside 1..9999).
std::string CLocaleTimestamp(const QDateTime& when);

// What the communication setup line reports, read from the settings by LogCommSetup.
struct TCommSetupSummary {
    std::int32_t TypeCom = 0;
    std::string COMPort;
    std::string TCPHost;
    std::string TCPPort;
    unsigned Address = 0;
    std::string Baud;
    unsigned TimeOut = 0;
    unsigned Retrying = 0;
};

// "Setup COM: COM1 address unit:1 baud:57600 timeout:0 retrying:1"
std::string CommSetupLine(const TCommSetupSummary& setup);
class TCommSetup;
// The line for the line settings as they stand.
std::string CommSetupLine(const TCommSetup& setup);

// "QVS_SIM_YYYYMMDD_HHMMSS.log" for the local time when.
std::string LogFileName(const QDateTime& when);
// The working file of a run started at when: "QVS_SIM_YYYYMMDD_HHMMSS.log.part", with "-2", "-3", ...
// before ".log" for attempt 2, 3, ... (two runs started in the same second in one folder).
std::string WorkingLogFileName(const QDateTime& when, int attempt = 1);
// Makes a working file for a run started at when in workingDir/Log (creating the folder) and
// gives it to log; false when it cannot. What a root run makes belongs to the folder's owner, as
// with the log file.
bool KeepLogInFile(TRunLog& log, const std::string& workingDir, const QDateTime& when);
// Finishes the working files in workingDir/Log that runs which were killed left: each gets the name
// of the log it would have been (a free one beside it) and a last line saying the run did not end
// in order. A live run's working file is left alone. The names given, for the user.
std::vector<std::string> FinishLeftoverLogs(const std::string& workingDir);
// The lines as the file holds them: UTF-8, no byte-order mark, each ended by CR LF.
std::string LogFileText(const std::vector<std::string>& lines);
// Writes lines to workingDir/Log/<LogFileName(when)>, creating the "Log" folder when it
// is missing and replacing a file of the same name as ReplaceFile does (what a root run creates
// belongs to the working folder's owner). Returns the file's path; throws
// std::runtime_error naming the folder or file and the reason.
std::string WriteLogFile(const std::string& workingDir, const std::vector<std::string>& lines,
                         const QDateTime& when = QDateTime::currentDateTime());

}  // namespace qvs
