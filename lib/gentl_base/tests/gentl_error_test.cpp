/*
 * Pins down how consumer error codes are named and how they convert to and from std::error_code.
 * The first tests compare whole tables in both directions, once against the GenICam category and
 * once against errno values. The translator test then covers error categories the converter does
 * not know, where registered functions are asked in turn for an answer. That table is process-wide
 * state, as is the logger slot checked at the end, so the tests touching them must not leave
 * changes behind for others.
 */
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <gtest/gtest.h>

#include "genicam_parser/genicam_error.h"
#include "gentl_consumer/gentl_error.h"
#include "gentl_consumer/gentl_logger.h"
#include "own_process.h"

using GenTL::Error;

TEST(GenTLErrorNames, Table)
{
    // Runs without gaps from 0 to -1023. The last three rows lie outside that range, one just past
    // its end and one positive, and must give the fallback text with the number in it.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "No Error"},
        {-1001, "Generic Error"},
        {-1002, "GCInitLib was not called"},
        {-1003, "Function is not implemented"},
        {-1004, "Resource in use"},
        {-1005, "Access Denied"},
        {-1006, "Invalid Handle"},
        {-1007, "Invalid ID specified"},
        {-1008, "No Data"},
        {-1009, "Invalid Parameter"},
        {-1010, "IO Error"},
        {-1011, "Timeout"},
        {-1012, "Operation Aborted"},
        {-1013, "Invalid Buffer"},
        {-1014, "Not Available"},
        {-1015, "Invalid Address"},
        {-1016, "Buffer too small"},
        {-1017, "Invalid Index"},
        {-1018, "Error parsing chunk data"},
        {-1019, "Invalid Value specified"},
        {-1020, "Resource Exhausted"},
        {-1021, "Out of memory"},
        {-1022, "Busy"},
        {-1023, "Ambiguous"},
        {-1024, "Unknown Error ID: -1024"},
        {5, "Unknown Error ID: 5"},
        {-10000, "Unknown Error ID: -10000"},
    };
    for (auto [code, name] : cases)
        EXPECT_EQ(GenTL::gc_error_name(code), name) << code;
}

TEST(GenTLErrorNames, TextPrefersTheMessage)
{
    // An empty message means there is nothing better than the code's own name, so the name is
    // used.
    EXPECT_EQ(GenTL::gentl_error_text({-1011, ""}), "Timeout");
    EXPECT_EQ(GenTL::gentl_error_text({-1011, "waited 5 s"}), "waited 5 s");
}

TEST(GenTLErrorCodes, ToGenICam)
{
    // Several codes share one GenICam value, so the conversion loses detail: -1017 becomes
    // 0x80000011, which the table in FromGenICam turns back into -1009. Codes with no closer
    // match, including the positive 7, end up as 0x80000001.
    const std::pair<int32_t, uint32_t> cases[] = {
        {-1021, 0x80000006}, {-1020, 0x80000007}, {-1019, 0x80000011}, {-1017, 0x80000011}, {-1013, 0x80000011},
        {-1009, 0x80000011}, {-1007, 0x80000011}, {-1006, 0x80000011}, {-1016, 0x80000010}, {-1015, 0x80000012},
        {-1014, 0x80000008}, {-1008, 0x80000008}, {-1002, 0x80000008}, {-1011, 0x80000002}, {-1005, 0x80000005},
        {-1004, 0x80000005}, {-1003, 0x80000004}, {-1001, 0x80000001}, {-1010, 0x80000001}, {-1012, 0x80000001},
        {-1018, 0x80000001}, {-1022, 0x80000001}, {-1023, 0x80000001}, {-10000, 0x80000001}, {7, 0x80000001},
    };
    for (auto [gentl, genicam] : cases) {
        const auto ec = GenTL::to_error_code(gentl);
        EXPECT_EQ(ec.category(), GenICam::impl::genicam_category()) << gentl;
        EXPECT_EQ(static_cast<uint32_t>(ec.value()), genicam) << gentl;
    }
    // Code 0 is success whatever message comes with it. The result equals a default-constructed
    // std::error_code, whose category is the system one.
    const auto ok = GenTL::to_error_code(Error{0, "ignored"});
    EXPECT_FALSE(ok);
    EXPECT_EQ(ok.category(), std::system_category());
}

TEST(GenTLErrorCodes, FromGenICam)
{
    // The last row is a value with no mapping of its own and falls back to -1001.
    const std::pair<uint32_t, int32_t> cases[] = {
        {0x80000001, -1001}, {0x80000002, -1011}, {0x80000003, -1001}, {0x80000004, -1003}, {0x80000005, -1005},
        {0x80000006, -1021}, {0x80000007, -1020}, {0x80000008, -1008}, {0x80000010, -1016}, {0x80000011, -1009},
        {0x80000012, -1015}, {0x80000013, -1009}, {0x80000101, -1008}, {0x80000102, -1009}, {0x80000103, -1001},
        {0x80000104, -1001}, {0x80000110, -1009}, {0x80000111, -1005}, {0x80000112, -1005}, {0x80000113, -1005},
        {0x80000114, -1009}, {0x80000115, -1009}, {0x80000116, -1008}, {0x80000117, -1009}, {0x80000999, -1001},
    };
    for (auto [genicam, gentl] : cases) {
        const auto ec = GenICam::impl::make_error_code(genicam);
        const Error e = GenTL::from_error_code(ec);
        EXPECT_EQ(e.code, gentl) << std::hex << genicam;
        // Unlike the opposite direction, the text survives: the category's message is copied into
        // the Error.
        EXPECT_EQ(e.message, ec.message()) << std::hex << genicam;
    }
}

TEST(GenTLErrorCodes, FromErrno)
{
    const std::pair<int, int32_t> cases[] = {
        {ENOMEM, -1021}, {EACCES, -1005}, {ENODEV, -10000}, {EINVAL, -1009}, {ERANGE, -1009},
        {EOPNOTSUPP, -1003}, {EADDRNOTAVAIL, -1015}, {ENOBUFS, -1016}, {ENOTCONN, -1008}, {ETIMEDOUT, -1011},
        {ENOENT, -1001},
    };
    for (auto [err, gentl] : cases) {
        // std::make_error_code puts the value in the generic category, whose message is expected
        // to match strerror. ENOENT stands for the errno values that have no row of their own and
        // become -1001.
        const Error e = GenTL::from_error_code(std::make_error_code(static_cast<std::errc>(err)));
        EXPECT_EQ(e.code, gentl) << err;
        EXPECT_EQ(e.message, std::strerror(err)) << err;
    }
    // EIO is the exception among these values, as its message stays empty. Text lookup then falls
    // back to the code's name, here "IO Error".
    const Error eio = GenTL::from_error_code(std::error_code(EIO, std::generic_category()));
    EXPECT_EQ(eio.code, -1010);
    EXPECT_TRUE(eio.message.empty());
    EXPECT_EQ(GenTL::gentl_error_text(eio), "IO Error");
}

TEST(GenTLErrorCodes, ZeroOfAnyCategoryIsSuccess)
{
    // The value has to be tested before the category, since 0 means success in all three.
    for (const std::error_category* cat :
         {&std::generic_category(), &std::system_category(), &GenICam::impl::genicam_category()}) {
        const Error e = GenTL::from_error_code(std::error_code(0, *cat));
        EXPECT_EQ(e.code, 0);
        EXPECT_TRUE(e.message.empty());
    }
}

namespace {

// Declines every error, which makes the converter go on to the next slot.
std::optional<Error> pass_on(const std::error_code&)
{
    return std::nullopt;
}

// Answers for the system category only, with a code the built-in conversion would not give for
// EBUSY, so a hit can be told from the fallback.
std::optional<Error> system_to_busy(const std::error_code& ec)
{
    if (ec.category() == std::system_category())
        return Error{-1022, "translated"};
    return std::nullopt;
}

} // namespace

// One case, because the translator table cannot be emptied again; in a
// process of its own, so that a second run of the binary's tests in this
// process starts with the table empty as well.
TEST(GenTLErrorCodes, ForeignCategoriesAndTranslators)
{
    ovk::test::in_own_process([] {
        const std::error_code foreign(EBUSY, std::system_category());
        // With no translator registered, an unknown category gives -1001 but keeps its own
        // message.
        Error e = GenTL::from_error_code(foreign);
        EXPECT_EQ(e.code, -1001);
        EXPECT_EQ(e.message, foreign.message());

        // The order matters: the declining translator sits in front, so the answer below can only
        // come from a lookup that continues after nullopt.
        GenTL::Util::register_error_translator(&pass_on);
        GenTL::Util::register_error_translator(&system_to_busy);
        e = GenTL::from_error_code(foreign);
        EXPECT_EQ(e.code, -1022) << "a translator without an answer passes on to the next slot";
        EXPECT_EQ(e.message, "translated");

        // Slots 3 to 16 filled, the seventeenth is dropped silently.
        for (int i = 0; i < 15; ++i)
            GenTL::Util::register_error_translator(&pass_on);
        // Two earlier registrations plus these fifteen make seventeen. The answer from slot 2 must
        // still come through after the table has overflowed.
        EXPECT_EQ(GenTL::from_error_code(foreign).code, -1022);
    });
}

TEST(GenTLLogger, SlotFallsBackToTheDefaultLogger)
{
    auto mine = std::make_shared<spdlog::logger>("gentl_cons");
    GenTL::Consumer::set_logger(mine);
    EXPECT_EQ(GenTL::Consumer::get_logger(), mine);
    // An empty pointer clears the slot, which also keeps this test's logger from staying installed
    // for later tests.
    GenTL::Consumer::set_logger({});
    EXPECT_EQ(GenTL::Consumer::get_logger(), spdlog::default_logger());
}
