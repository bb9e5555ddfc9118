#pragma once
// The tool's parts in process against the virtual camera: a scenario, the
// producer path, and the library started the way ovk-ctrl starts it (binding
// calls with the default error record throw).

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ovkcore.hpp>

#include "virtcam_support.h"

namespace ovkctrl::test {

class CtrlCameras : public ::testing::Test {
protected:
    void start(const nlohmann::json& scenario)
    {
        ovk::test::set_scenario(scenario);
        ::setenv("GENICAM_GENTL64_PATH", ovk::test::virtcam_dir().c_str(), 1);
        ovk::LibraryConfig config;
        config.default_error_behavior = 1;
        ovk::init_library(config);
        started_ = true;
    }
    void TearDown() override
    {
        if (started_)
            ovk_exit_library();
        ovk::default_error_behavior = 0;
        ::unsetenv("GENICAM_GENTL64_PATH");
        ovk::test::clear_scenario();
    }

private:
    bool started_ = false;
};

} // namespace ovkctrl::test
