/*
 * Finds a program part in the private folder beside this executable and replaces the process with
 * it. The folder comes from /proc/self/exe, so the lookup does not depend on how the program was
 * started. PartPath tries the installed layout before the build folder's, and HandOverTo sets the
 * folder variable before calling execv.
 */
#include "app/hand_over.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/paths.h"

namespace qvs {

namespace {

// This executable's own folder, whatever the first parameter says.
std::string OwnFolder() {
    char buffer[PATH_MAX];
    // readlink does not add a terminating zero, hence the size minus one and the explicit length.
    // A result of 0 or -1 yields an empty folder, and then no part is found.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return FolderPart(std::string(buffer, static_cast<std::size_t>(n)));
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string PartPath(const std::string& part) {
    const std::string folder = OwnFolder();
    if (folder.empty()) return {};
    // Installed (bin/ and libexec/qvs-sim/ side by side) first, then the build folder's own layout.
    for (const char* privateFolder : {"../libexec/qvs-sim", "libexec/qvs-sim"}) {
        const std::string path = JoinPath(JoinPath(folder, privateFolder), part);
        if (IsExecutableFile(path)) return path;
    }
    return {};
}

std::string HandOverTo(const std::string& part, char** argv) {
    const std::string path = PartPath(part);
    if (path.empty()) return "the program's part " + part + " is missing (reinstall the program)";
    if (setenv(ProgramFolderVariable, OwnFolder().c_str(), 1) != 0) {
        return "cannot start " + path + ": " + std::strerror(errno);
    }
    // Without usable parameters, the part still gets a program name as its first parameter.
    char fallback[] = "qvs-sim";
    char* noArguments[] = {fallback, nullptr};
    execv(path.c_str(), argv != nullptr && argv[0] != nullptr ? argv : noArguments);
    // execv returns only on failure. errno is saved before unsetenv can change it, and the
    // variable is removed again so this process's environment is as it was.
    const int error = errno;
    unsetenv(ProgramFolderVariable);
    return "cannot start " + path + ": " + std::strerror(error);
}

}  // namespace qvs
