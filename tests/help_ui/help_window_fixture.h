#pragma once
// Windows made as the program makes them, with every part it installs and the help service.

#include "app/plugins/program_plugins.h"
#include "support/service/data_folder.h"
#include "support/window/window_test.h"

namespace evrelle::help {

class HelpWindowTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        app::install_program(registry);
    }

    evrelle::testing::ScopedDataFolder data_folder;
};

}  // namespace evrelle::help
