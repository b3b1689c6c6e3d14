#pragma once

// What the platform files of the user's files share: the texts of the faults and the names of the
// temporary files a replacement is first written as.

#include <string>
#include <string_view>

namespace qvs::user_files_detail {

// The system's text for a code of this platform's calls (an errno value, or GetLastError's).
std::string SystemErrorText(int code);

// ".tmp<pid>-<n>", a new n every call: a replacement's name beside the file it replaces. The pattern
// is RemoveStaleTemporaries', so whatever a kill leaves, a start removes.
std::string TemporarySuffix(unsigned long long pid);

// The process id and count of a temporary named prefix + TemporarySuffix: both non-empty runs of
// digits. False for any other name.
template <class TChar>
bool SplitTemporaryName(std::basic_string_view<TChar> name, std::basic_string_view<TChar> prefix,
                        std::basic_string_view<TChar>& pid, std::basic_string_view<TChar>& count) {
    auto decimal = [](std::basic_string_view<TChar> text) {
        if (text.empty()) return false;
        for (TChar c : text) {
            if (c < TChar('0') || c > TChar('9')) return false;
        }
        return true;
    };
    if (name.substr(0, prefix.size()) != prefix) return false;
    const std::basic_string_view<TChar> rest = name.substr(prefix.size());
    const std::size_t dash = rest.find(TChar('-'));
    if (dash == std::basic_string_view<TChar>::npos) return false;
    pid = rest.substr(0, dash);
    count = rest.substr(dash + 1);
    return decimal(pid) && decimal(count);
}

}  // namespace qvs::user_files_detail
