#pragma once

// The program is split so that a run loads only the libraries it uses: `qvs-sim` itself holds the
// headless simulator on Qt Core, and hands a run that needs the window or the HTTP interface over to
// a part that has them, installed in the package's private folder (libexec/qvs-sim beside bin/, and
// libexec/qvs-sim inside the build folder).

#include <string>

namespace qvs {

// The environment variable through which a part learns the folder of the program that handed over
// to it: "-r" keeps the files there, not in the private folder.
inline constexpr const char* ProgramFolderVariable = "QVS_SIM_PROGRAM_FOLDER";

// The part's path beside this program (installed or in the build folder); empty when it is missing.
std::string PartPath(const std::string& part);

// Replaces this process by the part, with the same parameters and environment (and the program's
// folder in ProgramFolderVariable). Returns only when that failed, with the reason for the user.
std::string HandOverTo(const std::string& part, char** argv);

}  // namespace qvs
