#pragma once
// Windows with the hub installed, over a real evrelle-service of the test build that the
// program's own account factory finds through the test's data folder.

#include "aids/aids_plugins.h"
#include "author_hub/hub/hub_plugins.h"
#include "library/ui/library_plugins.h"
#include "support/service/data_folder.h"
#include "support/service/test_service.h"
#include "support/test_support.h"
#include "support/window/window_test.h"
#include "workspace/workspace_plugins.h"

#include <QDir>

namespace evrelle::author_hub {

class HubWindowServiceTest : public test_support::WindowTest<test_support::ScriptedPrompts> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(service.running());
        QDir().mkpath(data_folder.app_folder() + QStringLiteral("/service"));
        testing::write_bytes(data_folder.app_folder() + QStringLiteral("/service/accounts.json"),
                             QByteArray::fromStdString(service.accounts_config().dump()));
        workspace::install(registry);
        aids::install(registry);
        author_hub::install(registry);
        library::install(registry);
    }

    testing::ScopedDataFolder data_folder;
    testing::TestService service{testing::TestServiceOptions{true, 60, {}}};
};

}  // namespace evrelle::author_hub
