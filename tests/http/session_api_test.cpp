/*
 * Checks that TSessionApi acts only on the module whose address a call names. The fixture gets a
 * Qt application from App, then starts a session with HOME pointed at a fresh temporary directory
 * and an extra module of type 5 at address 4 beside module 1. Each test then drives the API
 * against these two modules. Patch builds value patches, and the fixture's Value reads a single
 * panel value back through the API. The members must stay in their declared order: the view and
 * run come before the session that takes them, and the session comes before the API that wraps it.
 */
#include "http/session_api.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>

#include "app/session.h"

namespace qvs {
namespace {

namespace fs = std::filesystem;

// Leaving State empty gives a patch that sets only the value; Patch(std::nullopt) sets neither.
TApiValuePatch Patch(std::optional<double> value, std::optional<int> state = std::nullopt) {
    TApiValuePatch patch;
    patch.Value = value;
    patch.State = state;
    return patch;
}

// Creates a QCoreApplication only when none exists, and later calls return the same one. argc and
// argv are static because Qt needs them to stay valid for the application's whole lifetime.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "session_api_test";
    static char* argv[] = {name, nullptr};
    // Null when some other QCoreApplication already exists, in which case that instance is
    // returned below.
    static QCoreApplication* app =
        QCoreApplication::instance() != nullptr ? nullptr : new QCoreApplication(argc, argv);
    return app != nullptr ? *app : *QCoreApplication::instance();
}

// A started session with module 1 at address 1 and a second module of type 5 at address 4.
class SessionApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Qt application must exist before the session starts.
        App();
        // mkdtemp rewrites the XXXXXX in place, so templ then holds the path of the directory it
        // created.
        char templ[] = "/tmp/qvs-session-api-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        // Anything the session keeps under the home directory lands in the temporary directory,
        // which TearDown deletes.
        setenv("HOME", dir_.c_str(), 1);
        TSessionOptions options;
        // Adds the module at address 4 of type 5 next to module 1; the assertion below checks that
        // both are listed.
        options.ExtraModules = {{.Address = 4, .Type = 5}};
        session_.Start({"-c", (dir_ / "sim" / "api.cli").string()}, options);
        ASSERT_EQ(session_.ModuleList().size(), 2u);
    }
    void TearDown() override {
        // The session's thread is stopped before the directory it may be using is removed.
        session_.StopThread();
        fs::remove_all(dir_);
    }

    // Scans Values for the reading at panel and index. If the address is unknown, the empty
    // optional becomes an empty list, so nothing matches. Then the test is marked failed and 0 is
    // returned.
    double Value(int address, TPanel panel, int index) {
        const auto values = api_.Values(address);
        for (const TApiValue& v : values.value_or(std::vector<TApiValue>{})) {
            if (v.Panel == panel && v.Index == index) return v.Value;
        }
        ADD_FAILURE() << "no value " << index << " at address " << address;
        return 0;
    }

    fs::path dir_;
    TSessionView view_;
    // Pacing in milliseconds; small numbers keep the session's idle and retry waits short.
    TRun run_{TComPacing{.IdleMs = 5, .RetryWaitMs = 5, .OpenMs = 1}};
    // Declared after view_ and run_ so that both exist before the session that is given them.
    TSession session_{view_, run_};
    // Declared last because it wraps session_.
    TSessionApi api_{session_};
};

TEST_F(SessionApiTest, EachCallActsOnTheModuleItsAddressNames) {
    const std::vector<TApiModule> modules = api_.Modules();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].Address, 1);
    EXPECT_EQ(modules[1].Address, 4);
    EXPECT_EQ(modules[1].Type, 5);

    // Writes module 4 before module 1 at the same panel and index, so the reads below show whether
    // the two writes stayed apart.
    ASSERT_EQ(api_.SetValue(4, TPanel::Temp, 1, Patch(32.1, 2)).Result, TApiResult::Ok);
    ASSERT_EQ(api_.SetValue(1, TPanel::Temp, 1, Patch(11.1, 2)).Result, TApiResult::Ok);
    EXPECT_DOUBLE_EQ(Value(4, TPanel::Temp, 1), 32.1);
    EXPECT_DOUBLE_EQ(Value(1, TPanel::Temp, 1), 11.1);

    ASSERT_EQ(api_.WriteWord(4, 10, 1234).Result, TApiResult::Ok);
    EXPECT_EQ(api_.Memory(4, 10, 1), std::vector<int>{1234});
    // Module 1's word 10 must not have picked up the word written to module 4.
    EXPECT_NE(api_.Memory(1, 10, 1), std::vector<int>{1234});
}

TEST_F(SessionApiTest, ValueCsvGoesToTheAddressedModuleOnly) {
    api_.SetValue(4, TPanel::Temp, 1, Patch(32.1, 2));
    api_.SetValue(1, TPanel::Temp, 1, Patch(11.1, 2));
    const std::optional<std::string> second = api_.ValuesCsv(4);
    ASSERT_TRUE(second);
    // The two tables differ because their Temp 1 values differ.
    EXPECT_NE(second, api_.ValuesCsv(1));

    // Changing module 4 after the export shows that the import below uses the exported text, not
    // module 4's current table.
    ASSERT_EQ(api_.SetValue(4, TPanel::Temp, 1, Patch(5.0)).Result, TApiResult::Ok);
    // Module 4's table goes into module 1, which then reads 32.1 while module 4 keeps its 5.0.
    ASSERT_EQ(api_.ImportValuesCsv(1, *second).Result, TApiResult::Ok);
    EXPECT_DOUBLE_EQ(Value(1, TPanel::Temp, 1), 32.1);
    EXPECT_DOUBLE_EQ(Value(4, TPanel::Temp, 1), 5.0);

    // A table whose rows do not parse is refused as Invalid, and module 4's value is left as it
    // was.
    EXPECT_EQ(api_.ImportValuesCsv(4, "panel,index\nno,row\n").Result, TApiResult::Invalid);
    EXPECT_DOUBLE_EQ(Value(4, TPanel::Temp, 1), 5.0);
}

TEST_F(SessionApiTest, AnAddressNoModuleHasIsNotFoundAndModuleOneStays) {
    // Address 9 has no module: the readers return empty optionals and the writers return NotFound.
    EXPECT_FALSE(api_.Values(9));
    EXPECT_FALSE(api_.ValuesCsv(9));
    EXPECT_FALSE(api_.Memory(9, 0, 1));
    EXPECT_EQ(api_.ImportValuesCsv(9, "").Result, TApiResult::NotFound);
    EXPECT_EQ(api_.SetValue(9, TPanel::Temp, 1, Patch(std::nullopt)).Result, TApiResult::NotFound);
    EXPECT_EQ(api_.WriteWord(9, 0, 1).Result, TApiResult::NotFound);
    EXPECT_EQ(api_.RemoveModule(9).Result, TApiResult::NotFound);
    // Removing module 1 is refused as Conflict, and so is adding at address 4, which is already
    // taken.
    EXPECT_EQ(api_.RemoveModule(1).Result, TApiResult::Conflict);
    EXPECT_EQ(api_.AddModule(4, 1, 0).Result, TApiResult::Conflict);

    // Module 4 can be removed. Afterwards one module is listed and address 4 is no longer found.
    ASSERT_EQ(api_.RemoveModule(4).Result, TApiResult::Ok);
    EXPECT_EQ(api_.Modules().size(), 1u);
    EXPECT_FALSE(api_.Values(4));
}

}  // namespace
}  // namespace qvs
