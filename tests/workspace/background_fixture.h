#pragma once
// A writing-workspace background on a plain viewport over a scratch preferences folder.

#include "fixtures/pictures.h"
#include "shell/workspace_preferences.h"
#include "support/test_support.h"
#include "workspace/workspace_background.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace evrelle::testing {

class BackgroundTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    std::shared_ptr<shell::WorkspacePreferences> preferences() {
        return std::make_shared<shell::WorkspacePreferences>(folder.path());
    }
    workspace::WritingWorkspaceBackground& make(std::shared_ptr<shell::WorkspacePreferences> shared = {}) {
        background = new workspace::WritingWorkspaceBackground(&viewport, shared ? shared : preferences());
        return *background;
    }
    // Writes a picture file of `size` in `format` under `name` and returns its path.
    QString picture(const QString& name, QSize size = {160, 90}, const char* format = "PNG") {
        const QString path = folder.filePath(name);
        write_bytes(path, picture_bytes(size, format));
        return path;
    }
    // Waits for the pending job and collects it. The worker always ends a job, so the wait has no
    // bound of its own: a loaded machine only makes it longer (the test's own time limit remains).
    static void finish(workspace::WritingWorkspaceBackground& shown) {
        while (true) {
            shown.collect();
            if (!shown.pending()) return;
            QTest::qWait(5);
        }
    }
    QString images() const { return QDir(folder.path()).filePath(QStringLiteral("workspace/images")); }
    QStringList stored_files() const { return QDir(images()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir folder;
    QWidget viewport;  // the background is its child and goes with it
    workspace::WritingWorkspaceBackground* background = nullptr;
};

}  // namespace evrelle::testing
