#pragma once
// A main window with a saved manuscript, the Publish wizard installed and a per-user data folder
// of its own, whose step dialogs the test runs by script.
#include "common/json.h"
#include "common/registry.h"
#include "publish/draft_store.h"
#include "publish/publish_plugins.h"
#include "shell/main_window.h"
#include "support/prompts/scripted_prompts.h"
#include "support/service/data_folder.h"
#include "support/window/window_test.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace evrelle::testing {

class StepScreenTest : public ::testing::Test {
protected:
    using Act = std::function<void(QDialog&)>;

    void SetUp() override {
        ensure_bundled_fonts();
        publish::install(registry);
        window_ = std::make_unique<shell::MainWindow>(folder.filePath("data"), false,
                                                      shell::WindowOptions{test_support::manual_timings(), prompts, &registry});
        prompts->save_names.push_back(folder.filePath("book.pmq"));
        ASSERT_TRUE(window_->save());
    }
    void TearDown() override {
        if (window_) test_support::close_window(*window_);
    }
    shell::MainWindow& window() { return *window_; }
    publish::WizardState& state() { return publish::wizard_state(window()); }

    // The next dialog titled `title` runs `act` once it shows, then ends as it was left; a dialog
    // still open afterwards is cancelled.
    void expect(const QString& title, Act act) {
        prompts->scripts.push_back([title, act](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), title);
            QMetaObject::invokeMethod(
                &dialog,
                [&dialog, act] {
                    act(dialog);
                    if (dialog.isVisible()) dialog.reject();
                },
                Qt::QueuedConnection);
            return dialog.exec();
        });
    }

    static QAbstractButton* button(QDialog& dialog, const QString& text) {
        for (QAbstractButton* each : dialog.findChildren<QAbstractButton*>()) {
            if (each->text() == text && each->isVisible()) return each;
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    static void click(QDialog& dialog, const QString& text) {
        if (QAbstractButton* found = button(dialog, text)) found->click();
    }
    static QLineEdit* field(QDialog& dialog, const QString& placeholder) {
        for (QLineEdit* each : dialog.findChildren<QLineEdit*>()) {
            if (each->placeholderText() == placeholder) return each;
        }
        ADD_FAILURE() << "no field " << placeholder.toStdString();
        return nullptr;
    }
    // The texts of the messages shown since the last call.
    QStringList messages() {
        const QStringList texts = prompts->texts();
        prompts->shown.clear();
        return texts;
    }

    ScopedDataFolder data_folder;
    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<test_support::ScriptedPrompts> prompts = std::make_shared<test_support::ScriptedPrompts>();
    std::unique_ptr<shell::MainWindow> window_;
};

}  // namespace evrelle::testing
