/*
 * Exercises the INI reader and writer. ParseIniInteger accepts decimal and the $, 0x, & and % base
 * prefixes within 32 bits. Lookups ignore case and surrounding blanks, drop one matching pair of
 * quotes, and take the first of any duplicates. Writes are held until Flush, and Flush writes
 * nothing when no value changed; when it does rewrite, it keeps untouched lines as they were and
 * ends every line with CRLF. An unreadable path throws at construction, and a failed Flush throws
 * with the path in its message while leaving the old file whole.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "settings/settings_test_util.h"

namespace qvs {
namespace {

using test::FileSizeLimit;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// One row of the integer table; expected is nullopt where the text must be rejected.
struct IntegerCase {
    const char* name;
    const char* text;
    std::optional<std::int32_t> expected;
};

TEST(ParseIniInteger, AcceptsTheSettingsTextFormsOnly) {
    // Hex may use all 32 bits and then reads as a signed value ($FFFFFFFF gives -1), while decimal
    // must fit the signed range. & is octal (&17 = 8 + 7 = 15) and % is binary (%101 = 4 + 1 = 5).
    const IntegerCase cases[] = {
        {"decimal", "16", 16},
        {"negative", "-5", -5},
        {"plus_sign", "+7", 7},
        {"dollar_hex", "$10", 16},
        {"zero_x_hex", "0x10", 16},
        {"zero_x_upper_mixed_digits", "0X1f", 31},
        {"ampersand_octal", "&17", 15},
        {"percent_binary", "%101", 5},
        {"negative_hex", "-$10", -16},
        {"largest_decimal", "2147483647", 2147483647},
        {"smallest_decimal", "-2147483648", INT32_MIN},
        {"decimal_past_32_bits", "2147483648", std::nullopt},
        {"decimal_far_past_32_bits", "99999999999999999999999", std::nullopt},
        {"hex_uses_all_32_bits", "$FFFFFFFF", -1},
        {"hex_past_32_bits", "$100000000", std::nullopt},
        {"empty", "", std::nullopt},
        {"sign_alone", "-", std::nullopt},
        {"prefix_alone", "0x", std::nullopt},
        {"letters", "abc", std::nullopt},
        {"trailing_letters", "12abc", std::nullopt},
        {"inner_blank", "1 2", std::nullopt},
        {"fraction", "1.5", std::nullopt},
        {"octal_digit_out_of_base", "&9", std::nullopt},
        {"binary_digit_out_of_base", "%2", std::nullopt},
        {"word_yes", "yes", std::nullopt},
    };
    for (const auto& c : cases) {
        // The case name goes into the failure message so a failure points at its row.
        EXPECT_EQ(ParseIniInteger(c.text), c.expected) << c.name;
    }
}

// Fixture that writes the given bytes to one temporary file and opens an IniFile on it; each Open
// overwrites the same path.
class IniFileTest : public ::testing::Test {
protected:
    IniFile Open(const std::string& text) {
        WriteBytes(path_, text);
        return IniFile(path_);
    }

    TempFolder folder_;
    std::string path_ = folder_.File("test.ini");
};

struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::optional<std::string> expected;  // nullopt: the key does not exist
};

TEST_F(IniFileTest, ReadsKeysByTheFileRules) {
    // Section and key names match without regard to case, and blanks around names and values are
    // trimmed. Quotes are dropped only as a matching pair around the whole value. A lone CR, a
    // lone LF and CRLF each end a line. Keys before the first header belong to no section. A
    // repeated section is searched too, and the first match wins. NUL and high bytes are kept as
    // raw bytes, and the string length is given so the NUL stays in the text.
    const ReadCase cases[] = {
        {"names_ignore_case", "[Comm]\r\nCOMPort=COM3\r\n", "cOMM", "comport", "COM3"},
        {"blanks_around_names_and_values", "  [ Comm ]  \r\n \t Baud \t=  9600 \t\r\n", "Comm", "Baud",
         "9600"},
        {"double_quotes_dropped", "[S]\r\nk=\" a b \"\r\n", "S", "k", " a b "},
        {"single_quotes_dropped", "[S]\r\nk='x'\r\n", "S", "k", "x"},
        {"mismatched_quotes_kept", "[S]\r\nk=\"x'\r\n", "S", "k", "\"x'"},
        {"lone_quote_kept", "[S]\r\nk=\"\r\n", "S", "k", "\""},
        {"equals_inside_value", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
        {"empty_value", "[S]\r\nk=\r\n", "S", "k", ""},
        {"lf_only_line_ends", "[S]\nk=1\n[T]\nk=2\n", "T", "k", "2"},
        {"lone_cr_line_ends", "[S]\rk=1\r[T]\rk=2", "T", "k", "2"},
        {"no_last_line_end", "[S]\r\nk=last", "S", "k", "last"},
        {"comment_is_no_key", "[S]\r\n;k=1\r\n", "S", "k", std::nullopt},
        {"indented_comment_is_no_key", "[S]\r\n  ; k=1\r\n", "S", "k", std::nullopt},
        {"key_before_any_section_belongs_to_none", "k=1\r\n[S]\r\nj=2\r\n", "S", "k", std::nullopt},
        {"first_of_duplicate_keys", "[S]\r\nk=1\r\nK=2\r\n", "S", "k", "1"},
        {"duplicate_section_searched_too", "[S]\r\na=1\r\n[T]\r\nb=2\r\n[s]\r\nc=3\r\n", "S", "c", "3"},
        {"other_section_not_searched", "[S]\r\na=1\r\n[T]\r\nb=2\r\n", "S", "b", std::nullopt},
        {"garbage_line_ignored", "[S]\r\nno equals here\r\n[broken\r\nk=7\r\n", "S", "k", "7"},
        {"nul_and_high_bytes_in_value", std::string("[S]\r\nk=a\0\xff\xfe\r\n", 13), "S", "k",
         std::string("a\0\xff\xfe", 4)},
    };
    for (const auto& c : cases) {
        IniFile ini = Open(c.file);
        // A missing key must report false and must also make ReadString return the given default.
        EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected.has_value()) << c.name;
        if (c.expected) {
            EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), *c.expected) << c.name;
        } else {
            EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), "default") << c.name;
        }
    }
}

// A header makes its section exist only once a key=value line follows it inside that section.
// Comments, garbage and an immediately following header do not count.
TEST_F(IniFileTest, SectionCountsOnlyWithAKey) {
    struct Case {
        const char* name;
        const char* file;
        bool exists;
    };
    const Case cases[] = {
        {"header_alone", "[Comm]\r\n", false},
        {"header_then_comments", "[Comm]\r\n; one\r\n;two=2\r\n", false},
        {"header_then_garbage", "[Comm]\r\ngarbage\r\n", false},
        {"header_then_next_section", "[Comm]\r\n[View]\r\nLeft=1\r\n", false},
        {"header_with_key", "[Comm]\r\nType=0\r\n", true},
        {"other_case", "[COMM]\r\nType=0\r\n", true},
        {"absent", "[View]\r\nLeft=1\r\n", false},
        {"empty_file", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Open(c.file).SectionExists("Comm"), c.exists) << c.name;
    }
    // A file that does not exist reads as empty rather than failing.
    EXPECT_FALSE(IniFile(folder_.File("missing.ini")).SectionExists("Comm"));
}

TEST_F(IniFileTest, ReadsBooleansAndIntegersWithTheirDefaults) {
    // ReadBool takes a nonzero number as true and 0 as false. Text that is not a number, such as
    // yes or true, also reads as false and not as the default. An empty value and a missing key
    // give the default. ReadInteger falls back to its default for letters, empty values and
    // missing keys.
    IniFile ini = Open(
        "[S]\r\none=1\r\nten=10\r\nyes=yes\r\ntrue=true\r\nzero=0\r\nempty=\r\nhex=0x10\r\nletters=abc\r\n");
    EXPECT_TRUE(ini.ReadBool("S", "one", false));
    EXPECT_TRUE(ini.ReadBool("S", "ten", false));
    EXPECT_FALSE(ini.ReadBool("S", "yes", true));
    EXPECT_FALSE(ini.ReadBool("S", "true", true));
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "empty", true));
    EXPECT_FALSE(ini.ReadBool("S", "empty", false));
    EXPECT_TRUE(ini.ReadBool("S", "missing", true));
    EXPECT_EQ(ini.ReadInteger("S", "hex", 1), 16);
    EXPECT_EQ(ini.ReadInteger("S", "letters", 1), 1);
    EXPECT_EQ(ini.ReadInteger("S", "empty", 7), 7);
    EXPECT_EQ(ini.ReadInteger("S", "missing", -3), -3);
}

// The missing parent folders are created on Flush. Sections appear in first-write order, separated
// by one blank line. A later write to another case of a section or key reuses the spelling already
// there, so X=3 replaces x.
TEST_F(IniFileTest, NewFileGetsSectionsInWriteOrderWithCrLf) {
    const std::string path = folder_.File("new/deeper/test.ini");
    IniFile ini(path);
    ini.WriteInteger("B", "x", -2);
    ini.WriteBool("A", "y", true);
    ini.WriteString("b", "z", "text");  // same section, other case
    ini.WriteString("B", "X", "3");     // existing key, other case: keeps its spelling
    ini.Flush();
    EXPECT_EQ(ReadBytes(path), "[B]\r\nx=3\r\nz=text\r\n\r\n[A]\r\ny=1\r\n");
}

// A new key goes after the last key of its section, ahead of the trailing comment. A new section
// goes at the end after a blank line. The line before any section is kept. Each header after it
// ends up with exactly one blank line before it, so the three empty lines collapse to one. The
// last line gains a CRLF.
TEST_F(IniFileTest, RewriteKeepsCommentsGarbageAndUntouchedLines) {
    IniFile ini = Open(
        "; head comment\n"
        "stray=before any section\n"
        "[Comm]\n"
        "; about the port\n"
        "  COMPort = 'COM2'  \n"
        "garbage line\n"
        "Baud=9600\n"
        "; closing comment\n"
        "\n\n\n"
        "[View]\n"
        "Left=5");
    ini.WriteString("Comm", "Parity", "EVEN");  // new key: after the last key of its section
    ini.WriteString("Comm", "Baud", "19200");
    ini.WriteString("Comm", "COMPort", "COM2");  // same value: the line stays as written
    ini.WriteString("Config", "TipQVS", "5");
    ini.Flush();
    EXPECT_EQ(ReadBytes(path_),
              "; head comment\r\n"
              "stray=before any section\r\n"
              "\r\n"
              "[Comm]\r\n"
              "; about the port\r\n"
              "  COMPort = 'COM2'  \r\n"
              "garbage line\r\n"
              "Baud=19200\r\n"
              "Parity=EVEN\r\n"
              "; closing comment\r\n"
              "\r\n"
              "[View]\r\n"
              "Left=5\r\n"
              "\r\n"
              "[Config]\r\n"
              "TipQVS=5\r\n");
}

// A section with no keys yet gets its new keys directly under the header, in write order, ahead of
// its comments.
TEST_F(IniFileTest, KeyForAHeaderWithoutKeysGoesRightUnderIt) {
    IniFile ini = Open("[Comm]\r\n; nothing yet\r\n\r\n[View]\r\nLeft=1\r\n");
    ini.WriteString("Comm", "a", "1");
    ini.WriteString("Comm", "b", "2");
    ini.Flush();
    EXPECT_EQ(ReadBytes(path_), "[Comm]\r\na=1\r\nb=2\r\n; nothing yet\r\n\r\n[View]\r\nLeft=1\r\n");
}

TEST_F(IniFileTest, LineBreakInAValueCannotAddLines) {
    IniFile ini(path_);
    // CR and LF inside a value are each written as a blank. The value therefore reads back as "a",
    // two blanks, "[Evil]", a blank and "x=1", and no new section appears.
    ini.WriteString("S", "k", "a\r\n[Evil]\nx=1");
    ini.Flush();
    IniFile again(path_);
    EXPECT_FALSE(again.SectionExists("Evil"));
    EXPECT_EQ(again.ReadString("S", "k", ""), "a  [Evil] x=1");
}

// Writing the value already stored leaves the object clean, so Flush does not rewrite the file and
// its LF line ends stay.
TEST_F(IniFileTest, NothingIsWrittenWithoutAChange) {
    WriteBytes(path_, "[S]\nk=1\n");
    IniFile ini(path_);
    ini.WriteString("S", "k", "1");
    EXPECT_FALSE(ini.Dirty());
    ini.Flush();
    EXPECT_EQ(ReadBytes(path_), "[S]\nk=1\n");
}

TEST_F(IniFileTest, HostileTextsLoadAndRewriteWithoutLoss) {
    // The text holds a 100000-byte value, a line of 100000 brackets, a NUL inside a key, invalid
    // UTF-8, a key before any section, a duplicate [S] and trailing high bytes with no line end.
    // All of it must load, and a rewrite after adding a key must keep it.
    std::string text = "k=before\n[S]\nlong=" + std::string(100000, 'x') + "\n" + std::string(100000, '[') +
                       "\n" + std::string("nul\0byte=1\n", 11) +
                       "bad\xff\xfe=\xc3\x28\n[S]\nk=dup\n\xef\xbb\xbf";
    WriteBytes(path_, text);
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("S", "long", "").size(), 100000u);
    EXPECT_EQ(ini.ReadString("S", "bad\xff\xfe", ""), "\xc3\x28");
    EXPECT_EQ(ini.ReadString("S", std::string("nul\0byte", 8), ""), "1");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "dup");
    ini.WriteString("S", "new", "1");
    ini.Flush();
    IniFile again(path_);
    EXPECT_EQ(again.ReadString("S", "long", "").size(), 100000u);
    EXPECT_EQ(again.ReadString("S", "new", ""), "1");
    // The bracket line is no valid header, yet the rewrite still keeps it byte for byte.
    EXPECT_NE(ReadBytes(path_).find(std::string(100000, '[')), std::string::npos);
}

TEST_F(IniFileTest, FolderThatIsAFileGivesAClearError) {
    WriteBytes(folder_.File("plain"), "x");
    const std::string path = folder_.File("plain/sub/test.ini");
    // A path through a regular file reads as a missing file. Flush then throws a runtime_error
    // whose message holds the full path and the system's "Not a directory" text.
    IniFile ini(path);  // reads as missing
    ini.WriteString("S", "k", "1");
    try {
        ini.Flush();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find("Not a directory"), std::string::npos) << message;
    }
}

TEST_F(IniFileTest, UnreadableFileIsAnErrorNotAnEmptyFile) {
    // Reading it as empty would have the next write replace it with defaults.
    std::filesystem::create_directory(path_);
    EXPECT_THROW(IniFile{path_}, std::runtime_error);
}

TEST_F(IniFileTest, FailedWriteLeavesThePreviousFileWholeAndNoTemporaryFile) {
    const std::string before = "[S]\r\nk=" + std::string(100, 'a') + "\r\n";
    WriteBytes(path_, before);
    IniFile ini(path_);
    // The 5000-byte value must not fit while the FileSizeLimit of 64 is alive, so Flush is
    // expected to throw with the path in its message.
    ini.WriteString("S", "k", std::string(5000, 'b'));
    {
        FileSizeLimit limit(64);
        try {
            ini.Flush();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path_), std::string::npos) << e.what();
        }
    }
    // The old file keeps its bytes, and the folder holds only that one file.
    EXPECT_EQ(ReadBytes(path_), before);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// Flush writes through a symbolic link into its target. It leaves the link in place and keeps the
// target's owner-only read and write permissions.
TEST_F(IniFileTest, ReplacingKeepsTheFilesPermissionsAndFollowsALink) {
    const std::string real = folder_.File("real.ini");
    WriteBytes(real, "[S]\r\nk=1\r\n");
    std::filesystem::permissions(real,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(real, path_);
    IniFile ini(path_);
    ini.WriteString("S", "k", "2");
    ini.Flush();
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(ReadBytes(real), "[S]\r\nk=2\r\n");
    EXPECT_EQ(std::filesystem::status(real).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace qvs
