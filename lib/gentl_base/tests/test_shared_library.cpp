/*
 * Exercises the string splitter, the owner of a dynamically loaded library and the lookup of the
 * consumer's own file. The library tests ask the dynamic loader itself whether a file is still
 * mapped, so they depend on nothing else in the process holding the same fake library.
 */
#include "consumer_test_support.h"
#include "gentl_consumer/gentl_util.h"
#include "gentl_consumer/shared_library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <string>
#include <vector>

using GenTL::Util::SharedLibrary;
using GenTL::Util::split_string;

TEST(SplitString, KeepsInnerEmptyPartsButNoTrailingOne)
{
    struct Case {
        std::string text;
        std::vector<std::string> parts;
    };
    // Each separator ends a part, and text after the last one counts only if it is not empty: ':'
    // gives one empty part, '::' gives two, and empty text gives none.
    const Case cases[] = {
        {"a::b:", {"a", "", "b"}},
        {":a", {"", "a"}},
        {":", {""}},
        {"", {}},
        {"a", {"a"}},
        {"a:b", {"a", "b"}},
        {"::", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_string(c.text, ':'), c.parts) << "text '" << c.text << "'";
}

TEST(SplitString, WideFormFollowsTheSameRule)
{
    EXPECT_EQ(split_string(std::wstring_view(L"a::b:"), L':'), (std::vector<std::wstring>{L"a", L"", L"b"}));
    EXPECT_TRUE(split_string(std::wstring_view(L""), L':').empty());
}

TEST(SharedLibrary, OpenOfMissingFileIsExecFormatErrorAndLeavesNoHandle)
{
    SharedLibrary lib;
    auto ec = lib.open("/nonexistent/dir/lib.cti");
    EXPECT_EQ(ec, std::make_error_code(std::errc::executable_format_error));
    EXPECT_EQ(ec.category(), std::generic_category());
    EXPECT_FALSE(lib.is_open());
}

TEST(SharedLibrary, ReopenClosesThePreviousLibraryEvenWhenTheNewOpenFails)
{
    const auto path = consumer_test::fake_path("fake_counted");
    SharedLibrary lib;
    // open returns an error code, so a false value means success.
    ASSERT_FALSE(lib.open(path));
    ASSERT_TRUE(lib.is_open());
    EXPECT_NE(lib.symbol("TLOpen"), nullptr);
    EXPECT_EQ(lib.symbol("NoSuchExport"), nullptr);

    EXPECT_TRUE(lib.open("/nonexistent.cti"));
    EXPECT_FALSE(lib.is_open());
    // No one else holds it, so the old library is gone from the process.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(SharedLibrary, CloseOfEmptyObjectDoesNothing)
{
    SharedLibrary lib;
    EXPECT_EQ(lib.close(), 0);
}

TEST(SharedLibrary, MovedFromObjectClosesNothing)
{
    const auto path = consumer_test::fake_path("fake_counted");
    SharedLibrary target;
    {
        SharedLibrary source;
        ASSERT_FALSE(source.open(path));
        // The target takes over the handle, so the end of this scope must not close the library.
        target = std::move(source);
        EXPECT_FALSE(source.is_open());
    }
    // The moved-from object went out of scope; the library is still loaded.
    void* probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(probe, nullptr);
    // A successful probe adds a reference of its own, which has to be given back or the library
    // would outlive target.
    if (probe != nullptr)
        dlclose(probe);
    EXPECT_TRUE(target.is_open());
}

TEST(OwnLibraryPath, NamesTheFileHoldingTheConsumer)
{
    auto path = GenTL::Util::own_library_path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::filesystem::exists(path));
}
