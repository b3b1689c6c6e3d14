/*
 * Tests the About box texts. GetVersionValue reads the built-in table and WebAddress reads the
 * build's address, while LookupVersionValue reads any table and falls back to a placeholder for
 * each key.
 */
#include "app/version_info.h"

#include <gtest/gtest.h>

namespace qvs {
namespace {

TEST(GetVersionValue, GivesTheAboutBoxTexts) {
    EXPECT_EQ(GetVersionValue("FileDescription"), "QVS Simulator");
    // These values must match the build macros, not fixed text.
    EXPECT_EQ(GetVersionValue("FileVersion"), QVS_VERSION);
    EXPECT_EQ(GetVersionValue("CompanyName"), "QVS Sim Project");
    EXPECT_EQ(WebAddress(), QVS_WEB_ADDRESS);
    EXPECT_EQ(GetVersionValue("LegalTrademarks"), "Plomvera");
    EXPECT_EQ(GetVersionValue("Comments"), "Simulator merno komunikacionog modula");
    EXPECT_EQ(GetVersionValue("InternalName"), "QVSSim");
}

TEST(GetVersionValue, MissingOrEmptyKeysGiveTheirDefaults) {
    EXPECT_EQ(GetVersionValue("ProductName"), "");
    EXPECT_EQ(GetVersionValue("ProductVersion"), "");
    EXPECT_EQ(GetVersionValue("OriginalFileName"), "");
    EXPECT_EQ(GetVersionValue("Unknown"), "???");
    EXPECT_EQ(GetVersionValue("filedescription"), "???");  // keys are compared exactly
    EXPECT_EQ(GetVersionValue(""), "???");
}

TEST(LookupVersionValue, DefaultsWhenTheBuildHasNoValue) {
    const TVersionTable empty;
    // A missing entry and a blank one must both fall back to the same placeholder.
    const TVersionTable blanks = {{"FileDescription", ""}, {"FileVersion", ""}};
    struct Case {
        const char* key;
        const char* expected;
    };
    for (const Case& c :
         {Case{"Comments", "Komentar"}, Case{"FileDescription", "Naziv"}, Case{"FileVersion", "1.0.0.0"},
          Case{"InternalName", "Interni naziv"}, Case{"LegalTrademarks", "Plomvera"}, Case{"ProductName", ""},
          Case{"Other", "???"}}) {
        EXPECT_EQ(LookupVersionValue(empty, c.key), c.expected) << c.key;
        EXPECT_EQ(LookupVersionValue(blanks, c.key), c.expected) << c.key;
    }
    // The placeholders differ from the built-in maker texts, so a missing value shows.
    EXPECT_FALSE(LookupVersionValue(empty, "CompanyName").empty());
    EXPECT_NE(LookupVersionValue(empty, "CompanyName"), GetVersionValue("CompanyName"));
    // The web address comes from the build (WebAddress), not from this placeholder.
    EXPECT_EQ(LookupVersionValue(empty, "LegalCopyright"), "www.example.org");
}

}  // namespace
}  // namespace qvs
