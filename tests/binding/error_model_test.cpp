// The C++ binding's error model, seen as a program sees it: only the public
// headers, linked against the shared library.
#include <gtest/gtest.h>

#include <string>

#include "ovkcore.hpp"

namespace {

// default_error_behavior is a global that some tests set to 1, so it is put back to 0 at both
// ends; otherwise the next test's Default errors would throw.
struct Library : ::testing::Test {
    void SetUp() override
    {
        ovk::default_error_behavior = 0;
        ovk_init_library(nullptr);
    }
    void TearDown() override
    {
        ovk::default_error_behavior = 0;
        ovk_exit_library();
    }
};

// One row of the table: an Error built with behavior, used while default_error_behavior equals
// setting, and whether the failing call must throw and must leave its code in the Error.
struct Case {
    ovk::ErrorBehavior behavior;
    int32_t setting;
    bool throws;
    bool records;
};

// Every kind of check fails on an empty handle with code 7.
TEST_F(Library, BehavioursOnFlagValueAndPassChecks)
{
    // Default is the one behaviour that depends on setting: with 0 it has the outcome of Ignore,
    // with 1 that of Throw.
    const Case cases[] = {
        {ovk::ErrorBehavior::Ignore, 0, false, false}, {ovk::ErrorBehavior::Ignore, 1, false, false},
        {ovk::ErrorBehavior::Store, 0, false, true},   {ovk::ErrorBehavior::Store, 1, false, true},
        {ovk::ErrorBehavior::Default, 0, false, false}, {ovk::ErrorBehavior::Default, 1, true, true},
        {ovk::ErrorBehavior::Throw, 0, true, true},    {ovk::ErrorBehavior::Throw, 1, true, true},
    };
    const ovk::PropertyMap map;
    const ovk::Property prop;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "behaviour " << static_cast<int>(c.behavior) << ", setting " << c.setting);
        ovk::default_error_behavior = c.setting;
        // Each operation gets a fresh Error, so a code from an earlier one cannot count for it. In
        // a throwing row the expectation inside op is not reached, because the exception leaves
        // first; the checks after the catch cover that row.
        auto run = [&](auto&& op, const char* text) {
            ovk::Error err(c.behavior);
            bool threw = false;
            try {
                op(err);
            } catch (const ovk::OVKException& e) {
                threw = true;
                // The Error is filled before the exception leaves, so both must carry the same
                // text.
                EXPECT_EQ(std::string(e.what()), err.message());
            }
            EXPECT_EQ(threw, c.throws) << text;
            EXPECT_EQ(err.code(), c.records ? 7 : 0) << text;
            if (c.records) {
                EXPECT_NE(err.message().find("== NULL"), std::string::npos) << err.message();
            }
        };
        // The three operations differ in what a failure returns: false, an empty property and an
        // empty string.
        run([&](ovk::Error& e) { EXPECT_FALSE(map.set_value_int64("Width", 1, e)); }, "flag");
        run([&](ovk::Error& e) { EXPECT_FALSE(map.find("Width", e)); }, "value");
        run([&](ovk::Error& e) { EXPECT_EQ(prop.name(e), ""); }, "pass");
    }
}

TEST_F(Library, SuccessClearsAStoreErrorAndWhatOfSuccessIsEmpty)
{
    ovk::Error err;
    EXPECT_FALSE(ovk::PropertyMap().set_value_int64("Width", 1, err));
    EXPECT_EQ(err.code(), 7);
    // Passing true reports a success, which must wipe the code 7 left by the call above.
    EXPECT_TRUE(ovk::check_result(err, true));
    EXPECT_EQ(err.code(), 0);
    EXPECT_EQ(err.message(), "");
    // An exception made from a success must still give a readable empty string.
    EXPECT_STREQ(ovk::OVKException(err).what(), "");
}

TEST_F(Library, LongLastErrorTextsArriveWhole)
{
    // Each length counts the whole text including the "f: " prefix, so 254 means 251 letters x.
    // The values lie on both sides of 255 and far beyond it.
    for (size_t length : {254u, 255u, 300u, 5000u}) {
        const std::string message(length - std::string("f: ").size(), 'x');
        ovk_last_error_update_external(21, message.c_str(), "f");
        ovk::Error err;
        // Passing false makes the binding fetch the library's last error, which the line above has
        // just set.
        EXPECT_FALSE(ovk::check_result(err, false));
        EXPECT_EQ(err.code(), 21);
        EXPECT_EQ(err.message(), "f: " + message) << length;
        EXPECT_EQ(err.message().size(), length);
    }
}

TEST_F(Library, TypedViewOfTheWrongKindLeavesCode103)
{
    // An empty property has no type: every view is refused.
    ovk::Error store;
    EXPECT_FALSE(ovk::Property().as_float(store));
    EXPECT_EQ(store.code(), 103);
    EXPECT_EQ(store.message(), "Property is not of type Float");
    // With the setting at 0 the shared Default error neither throws nor keeps code 103; once the
    // setting is 1, the same kind of refusal throws.
    EXPECT_FALSE(ovk::Property().as_float(ovk::Error::Default));
    EXPECT_EQ(ovk::Error::Default.code(), 0);
    ovk::default_error_behavior = 1;
    EXPECT_THROW(ovk::Property().as_integer(), ovk::OVKException);
}

TEST_F(Library, VersionReportArrivesWholeWithoutItsTerminator)
{
    ovk::Error err;
    const std::string version = ovk::get_version_info(OVK_VERSION_INFO_VERSION_ONLY, err);
    EXPECT_EQ(err.code(), 0);
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(version.find('\0'), std::string::npos);
    const std::string full = ovk::get_version_info(OVK_VERSION_INFO_DEFAULT, err);
    EXPECT_NE(full.find(version), std::string::npos) << full;
    EXPECT_EQ(full.back() == '\0', false);
}

// Code 5: a C function called before the library is initialised.
TEST(LibraryNotInitialised, FlagChecksAlwaysThrowValueChecksFollowTheBehaviour)
{
    // This is a plain TEST without the Library fixture, so nothing has initialised the library
    // when the calls below run.
    ovk::default_error_behavior = 0;
    ovk::QueueSinkListener listener;
    ovk::Error store;
    EXPECT_FALSE(ovk::QueueSink::create(listener, {}, store));
    EXPECT_EQ(store.code(), 5);
    EXPECT_FALSE(store.message().empty());
    EXPECT_FALSE(ovk::QueueSink::create(listener, {}, ovk::Error::Ignore));
    // Code 5 departs from the table above: although the setting is 0, this call throws and leaves
    // its code in Error::Default.
    EXPECT_THROW(ovk::SnapSink::create(), ovk::OVKLibraryNotInitializedException);
    // The Default Error that received code 5 stays active until a success clears it.
    EXPECT_EQ(ovk::Error::Default.code(), 5);
    // Error::Default outlives this test, so it is returned to 0 here.
    EXPECT_TRUE(ovk::check_result(ovk::Error::Default, true));
    EXPECT_EQ(ovk::Error::Default.code(), 0);

    // A flag check that finds code 5 throws whatever the behaviour, Ignore included.
    EXPECT_FALSE(ovk::SnapSink::create(ovk::Error::Ignore));
    try {
        // The create call just before left its failure as the library's last error; check_result
        // reads it, which is why the text names ovk_snapsink_create.
        ovk::check_result(ovk::Error::Ignore, false);
        ADD_FAILURE() << "no exception";
    } catch (const ovk::OVKLibraryNotInitializedException& e) {
        EXPECT_NE(std::string(e.what()).find("ovk_snapsink_create"), std::string::npos) << e.what();
    }
    // Ignore keeps no code even when the check throws.
    EXPECT_EQ(ovk::Error::Ignore.code(), 0);
}

} // namespace
