#pragma once

#include <string>
#include <vector>

namespace qvs {

// The two paths a run works with: the working folder (settings by default, "Log",
// "Readme.txt") and the settings file.
struct TStartPaths {
    std::string WorkingDir;
    std::string ConfigFile;
    // The working folder is the default one inside the documents folder.
    bool InDocuments = false;
};

// Everything the paths depend on, so that they can be derived without a system.
struct TStartPathInputs {
    std::vector<std::string> Args;  // the parameters, without the program name
    std::string DocumentsFolder;
    std::string ExecutableFolder;
    std::string CompanyName;      // version string "CompanyName"
    std::string FileDescription;  // version string "FileDescription"
};

// Everything before the last "/" or "\" of path ("/" itself for a file in the root);
// empty when path has no folder part.
std::string FolderPart(const std::string& path);

// folder + "/" + name, without doubling a separator that folder already ends with.
std::string JoinPath(const std::string& folder, const std::string& name);

// The working folder and settings file from the documents folder, the version strings
// and the command line: "-r"/"-R" (the executable's folder), "-c<path>" or "-c <path>"
// (the settings file); every other parameter is ignored.
TStartPaths ResolveStartPaths(const TStartPathInputs& inputs);

// The parameters of args that ResolveStartPaths ignores, in their order, so the user can be told.
std::vector<std::string> IgnoredStartArgs(const std::vector<std::string>& args);

// Why a run without HOME, and without a service's state folder, has no documents folder.
extern const char* const NoHomeText;

// The user's documents folder as the system reports it (not created). Without HOME (a service
// manager's bare environment) the service's state folder (STATE_DIRECTORY) takes its place. Throws
// std::runtime_error when there is none.
std::string GetDocumentsFolder();

// The folder of the running program's executable file (of the program that handed over to this
// part, when one did).
std::string GetExecutableFolder();

// The paths args (without the program name) give on this system, stored nowhere. Throws when
// they need the documents folder and there is none.
TStartPaths StartPathsFor(const std::vector<std::string>& args);


}  // namespace qvs
