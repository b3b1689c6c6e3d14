/*
 * Checks EnglishText, which turns the program's built-in (non-English) messages into English while
 * carrying over the parts filled into them, such as paths, keys and system error text. The second
 * test confirms that every template EnglishTemplates knows has the same English in the window's Qt
 * translation file.
 */
#include "app/english_text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>
#include <map>

#include "app/paths.h"

namespace qvs {
namespace {

// Each row pairs a message with its expected English. Nested messages, quoted paths, system
// reasons after the colon and port stages are carried across. A filled-in part that itself holds
// %1 is not substituted again, and text already in English or empty comes back unchanged.
TEST(EnglishText, TranslatesMessagesWithTheirPartsAndLeavesOthersAlone) {
    const struct {
        const char* name;
        std::string text;
        std::string english;
    } rows[] = {
        {"rule_error_nests_its_complaint", "Pravilo \"delay:ms=0\": ključ \"ms\" mora biti ceo broj od 1 do 60000.",
         "Rule \"delay:ms=0\": key \"ms\" must be a whole number from 1 to 60000."},
        {"file_error_keeps_the_path", "Ne mogu da pročitam fajl \"/srv/a b.cli\": to nije običan fajl",
         "Cannot read the file \"/srv/a b.cli\": it is not a regular file"},
        {"system_reason_stays", "Ne mogu da upišem fajl \"/etc/x.cli\": Permission denied",
         "Cannot write the file \"/etc/x.cli\": Permission denied"},
        {"port_fault_with_its_stage", "Port COM3: greška na liniji. (prijem: Input/output error)",
         "Port COM3: line error. (receiving: Input/output error)"},
        {"no_home", NoHomeText, "HOME is not set, so there is no Documents folder. Name a settings file with -c or set HOME."},
        {"a_part_holding_a_placeholder_is_not_filled_again", "Nema modula %1.", "There is no module %1."},
        {"english_stays", "cannot write the trace file 'x': No such file or directory",
         "cannot write the trace file 'x': No such file or directory"},
        {"empty_stays", "", ""},
    };
    // The row name is streamed into the failure message, so a mismatch tells which case broke.
    for (const auto& row : rows) EXPECT_EQ(EnglishText(row.text), row.english) << row.name;
}

// The command line and the window say the same in English: the window's translation file has every
// message with the same English.
TEST(EnglishText, AgreesWithTheWindowsEnglish) {
    // QVS_SOURCE_DIR is a string literal, so the path is joined by literal concatenation and the
    // test reads the file in the source tree.
    QFile file(QStringLiteral(QVS_SOURCE_DIR "/translations/qvs-sim_en.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<std::string, std::string> window;
    QXmlStreamReader xml(&file);
    std::string source;
    while (!xml.atEnd()) {
        // Each source element is remembered until the next translation element, which is then
        // filed under it; this relies on every message in the .ts file listing its source before
        // its translation.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"source") source = xml.readElementText().toStdString();
        if (xml.name() == u"translation") window[source] = xml.readElementText().toStdString();
    }
    ASSERT_FALSE(xml.hasError());
    // Only one direction is checked: the window file may hold extra messages, but each built-in
    // template must appear in it with matching English.
    for (const auto& [builtIn, english] : EnglishTemplates()) {
        const auto found = window.find(builtIn);
        ASSERT_NE(found, window.end()) << builtIn;
        EXPECT_EQ(found->second, english) << builtIn;
    }
}

}  // namespace
}  // namespace qvs
