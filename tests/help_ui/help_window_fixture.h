#pragma once
// Windows made as the program makes them, with every part it installs and the help service.

#include "accounts/ui/accounts_plugins.h"
#include "aids/aids_plugins.h"
#include "author_hub/hub/hub_plugins.h"
#include "format_workspace/ui/format_workspace_plugins.h"
#include "help/help_service.h"
#include "panels/panels_plugins.h"
#include "publish/check_steps/check_steps_plugins.h"
#include "publish/publish_plugins.h"
#include "publishing/preparation/format_plugins.h"
#include "reader_integration/ui/reader_plugins.h"
#include "support/service/data_folder.h"
#include "support/window/window_test.h"
#include "word/ui/word_plugins.h"
#include "workspace/workspace_plugins.h"

namespace evrelle::help {

class HelpWindowTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        accounts::install(registry);
        workspace::install(registry);
        panels::install(registry);
        aids::install(registry);
        word::install(registry);
        publishing::install(registry);
        format_workspace::install(registry);
        publish::install(registry);
        publish::install_check_steps(registry);
        author_hub::install(registry);
        reader::install(registry);
        install(registry);
    }

    evrelle::testing::ScopedDataFolder data_folder;
};

}  // namespace evrelle::help
