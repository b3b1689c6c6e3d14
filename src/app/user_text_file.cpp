/*
 * Passes content to ReplaceFile and turns a nonzero error code into its reason text.
 */
#include "app/user_text_file.h"

#include "settings/user_files.h"

namespace qvs {

std::string ReplaceUserTextFile(const std::string& path, std::string_view content) {
    const int code = ReplaceFile(path, content);
    return code == 0 ? std::string() : FileErrorText(code);
}

}  // namespace qvs
