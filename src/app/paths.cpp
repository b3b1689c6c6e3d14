#include "app/paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cctype>
#include <stdexcept>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "app/hand_over.h"
#include "app/version_info.h"
#include "settings/settings_records.h"

namespace qvs {

const char* const NoHomeText =
    "Promenljiva HOME nije postavljena, pa nema foldera Documents. Navedite fajl podešavanja sa -c ili "
    "postavite HOME.";

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A settings path typed for another system ("D:\sim\a.cli") names the same folders here.
std::string WithSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Also "C:/..." on Windows (after WithSlashes); a UNC path "//server/..." starts with a slash anyway.
bool IsAbsolute(const std::string& path) {
#ifdef _WIN32
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '/') {
        return true;
    }
#endif
    return !path.empty() && path.front() == '/';
}

bool IsExecutableFolderSwitch(const std::string& p) { return p == "-r" || p == "-R"; }

bool IsConfigSwitch(const std::string& p) { return p.size() >= 2 && p[0] == '-' && p[1] == 'c'; }

// A separate parameter after a bare "-c" is its path, unless it is missing, empty or
// another switch: then the bare "-c" is ignored rather than naming a folder as the file.
bool IsSeparatePath(const std::vector<std::string>& args, std::size_t i) {
    return i < args.size() && !args[i].empty() && args[i].front() != '-';
}

}  // namespace

std::string FolderPart(const std::string& path) {
    auto last = std::find_if(path.rbegin(), path.rend(), IsSeparator);
    if (last == path.rend()) return {};
    std::size_t end = static_cast<std::size_t>(path.rend() - last) - 1;
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (IsSeparator(folder.back())) return folder + name;
    return folder + "/" + name;
}

TStartPaths ResolveStartPaths(const TStartPathInputs& in) {
    TStartPaths out;
    out.WorkingDir = JoinPath(JoinPath(in.DocumentsFolder, in.CompanyName), in.FileDescription);
    out.ConfigFile = in.FileDescription + ".cli";
    out.InDocuments = true;

    const auto& args = in.Args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& p = args[i];
        if (IsExecutableFolderSwitch(p)) {
            out.WorkingDir = in.ExecutableFolder;
            out.InDocuments = false;
            // A path that is already absolute stays as it is; joining it would name nothing.
            if (!IsAbsolute(out.ConfigFile)) out.ConfigFile = JoinPath(out.WorkingDir, out.ConfigFile);
        } else if (IsConfigSwitch(p)) {
            std::string path = p.substr(2);
            if (path.empty()) {
                if (!IsSeparatePath(args, i + 1)) continue;
                path = args[++i];
            }
            out.ConfigFile = WithSlashes(path);
        }
    }

    std::string folder = FolderPart(out.ConfigFile);
    if (folder.empty()) {
        out.ConfigFile = JoinPath(out.WorkingDir, out.ConfigFile);
    } else {
        out.WorkingDir = folder;
        out.InDocuments = false;
    }
    return out;
}

std::vector<std::string> IgnoredStartArgs(const std::vector<std::string>& args) {
    std::vector<std::string> ignored;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& p = args[i];
        if (IsExecutableFolderSwitch(p)) continue;
        if (IsConfigSwitch(p)) {
            if (p.size() > 2) continue;
            if (IsSeparatePath(args, i + 1)) {
                ++i;
                continue;
            }
        }
        ignored.push_back(p);
    }
    return ignored;
}

std::string GetDocumentsFolder() {
#ifdef Q_OS_UNIX
    // Qt would take the root of the filesystem for a missing HOME and name "/Documents".
    if (qEnvironmentVariableIsEmpty("HOME")) {
        const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
        if (state.startsWith(u'/')) return state.toStdString();
        throw std::runtime_error(NoHomeText);
    }
#endif
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) throw std::runtime_error("Ne mogu da nađem lokaciju foldera Documents !");
    return folder.toStdString();
}

std::string GetExecutableFolder() {
    // A part that the program handed over to lives in a private folder; "-r" means the program's.
    const QString handedOver = qEnvironmentVariable(ProgramFolderVariable);
    if (handedOver.startsWith(u'/')) return handedOver.toStdString();
    if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath().toStdString();
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    QString executable = QString::fromWCharArray(buffer.data(), static_cast<int>(length));
#else
    QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
    return QFileInfo(executable).absolutePath().toStdString();
}

TStartPaths StartPathsFor(const std::vector<std::string>& args) {
    TStartPathInputs in;
    in.Args = args;
    in.CompanyName = GetVersionValue("CompanyName");
    in.FileDescription = GetVersionValue("FileDescription");
    // The system is asked only for the folders the parameters need: a run given its settings file's
    // folder (a service, a test rig) neither looks up the documents folder nor pays for it.
    if (std::any_of(args.begin(), args.end(), IsExecutableFolderSwitch)) in.ExecutableFolder = GetExecutableFolder();
    TStartPaths paths = ResolveStartPaths(in);
    if (paths.InDocuments) {
        // Only a run that keeps its files in the documents folder needs one.
        in.DocumentsFolder = GetDocumentsFolder();
        paths = ResolveStartPaths(in);
    }
    return paths;
}

}  // namespace qvs
