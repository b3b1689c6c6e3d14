#include "app/starting_console.h"

#include <io.h>
#include <windows.h>

#include <cstdio>

namespace qvs {

namespace {

// A stream redirected to a file or a pipe has a handle of a known type; a window program's unset one has none.
bool Leads(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The stream and its descriptor (which the trace writer uses) both go to the console.
void Reopen(std::FILE* stream, int fd) {
    if (std::freopen("CONOUT$", "w", stream) == nullptr) return;
    if (_fileno(stream) != fd) _dup2(_fileno(stream), fd);
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

}  // namespace

void UseStartingConsole() {
    // A console program has its console already.
    if (GetConsoleWindow() != nullptr) return;
    const bool outLeads = Leads(STD_OUTPUT_HANDLE);
    const bool errLeads = Leads(STD_ERROR_HANDLE);
    if (outLeads && errLeads) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!outLeads) Reopen(stdout, 1);
    if (!errLeads) Reopen(stderr, 2);
}

}  // namespace qvs
