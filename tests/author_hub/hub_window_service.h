#pragma once
// Windows with the hub installed, over a real evrelle-service of the test build that the
// program's own account factory finds through the test's data folder.

#include "aids/aids_plugins.h"
#include "author_hub/hub/hub_plugins.h"
#include "library/ui/library_plugins.h"
#include "support/service_window/service_window_test.h"
#include "workspace/workspace_plugins.h"

namespace evrelle::author_hub {

class HubWindowServiceTest : public test_support::ServiceWindowTest {
protected:
    void SetUp() override {
        ServiceWindowTest::SetUp();
        workspace::install(registry);
        aids::install(registry);
        author_hub::install(registry);
        library::install(registry);
    }
};

}  // namespace evrelle::author_hub
