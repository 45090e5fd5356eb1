#pragma once
// Main windows over a registry with the writing aids installed.

#include "aids/aids_plugins.h"
#include "support/window/window_test.h"

namespace evrelle::aids {

class AidsWindowTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        install(registry);
    }
};

}  // namespace evrelle::aids
