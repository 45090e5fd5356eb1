#pragma once
// A full reader controller for the hub's window tests: it offers the author workspace's
// operations and counts their use; tests script the rest of its operations.

#include "shell/reader_controller.h"
#include "support/window/fake_reader_controller.h"

#include <QString>

namespace evrelle::author_hub {

class FullReaderController : public testing::FakeReaderController {
public:
    FullReaderController() {
        operations.push = [this] { ++pushes; };
        operations.show_notifications = [](const QString&) {};
        operations.add_reader = [] {};
        operations.reset_account_views = [this] { ++view_resets; };
    }
    const shell::ReaderHubOperations* hub_operations() const override { return &operations; }
    shell::ReaderHubOperations operations;
    int pushes = 0;
    int view_resets = 0;
};

}  // namespace evrelle::author_hub
