/*
 * Builds the temporary names a replacement is first written under, and turns result codes into the
 * text a user reads, handing errno values to the platform's own text.
 */
#include "settings/user_files.h"

#include <atomic>

#include "settings/user_files_detail.h"

namespace qvs {

namespace user_files_detail {

std::string TemporarySuffix(unsigned long long pid) {
    // The atomic count keeps saves within one process, even from different threads, on distinct
    // names: pid 42 gives ".tmp42-0", then ".tmp42-1".
    static std::atomic<unsigned> counter{0};
    return ".tmp" + std::to_string(pid) + "-" + std::to_string(counter++);
}

}  // namespace user_files_detail

std::string FileErrorText(int code) {
    switch (code) {
        case 0:
            return {};
        case NotARegularFile:
            return "to nije običan fajl";
        case FileTooLarge:
            // MaxUserFileSize is 16 << 20 bytes, so shifting it back by 20 prints 16.
            return "fajl je veći od " + std::to_string(MaxUserFileSize >> 20) + " MiB";
        default:
            return user_files_detail::SystemErrorText(code);
    }
}

}  // namespace qvs
