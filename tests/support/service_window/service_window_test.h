#pragma once
// Windows over a real evrelle-service of the test build, which the program's own account factory
// finds through the test's data folder. The test's SetUp installs what its windows need after
// this one's.

#include "support/service/data_folder.h"
#include "support/service/test_service.h"
#include "support/test_support.h"
#include "support/window/window_test.h"

#include <QDir>

namespace evrelle::test_support {

class ServiceWindowTest : public WindowTest<ScriptedPrompts> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(service.running());
        QDir().mkpath(data_folder.app_folder() + QStringLiteral("/service"));
        testing::write_bytes(data_folder.app_folder() + QStringLiteral("/service/accounts.json"),
                             QByteArray::fromStdString(service.accounts_config().dump()));
    }

    testing::ScopedDataFolder data_folder;
    testing::TestService service{testing::TestServiceOptions{true, 60, {}}};
};

}  // namespace evrelle::test_support
