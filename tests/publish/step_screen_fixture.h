#pragma once
// A main window with a saved manuscript, the Publish wizard installed and a per-user data folder
// of its own, whose step dialogs the test runs by script.
#include "common/json.h"
#include "common/registry.h"
#include "publish/draft_store.h"
#include "publish/publish_plugins.h"
#include "publish/step_base.h"
#include "shell/main_window.h"
#include "support/prompts/scripted_prompts.h"
#include "support/service/data_folder.h"
#include "support/window/window_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <functional>
#include <initializer_list>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace evrelle::testing {

class StepScreenTest : public ::testing::Test {
protected:
    using Act = std::function<void(QDialog&)>;

    // The signed-in author the steps open for.
    static inline const Json ACCOUNT = {{"accountId", "author-1"}, {"emailVerified", false}};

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

    struct RefusalCase {
        Act change;
        QString message;
    };
    // Opens the step through `open` once per case, does `complete` and then the case's change:
    // Continue shows exactly the case's message and leaves the step open.
    void expect_refusals(const QString& title, const Act& complete, const std::vector<RefusalCase>& cases,
                         const std::function<void()>& open) {
        for (const RefusalCase& c : cases) {
            expect(title, [&](QDialog& dialog) {
                complete(dialog);
                c.change(dialog);
                click(dialog, "Continue");
                EXPECT_TRUE(dialog.isVisible()) << c.message.toStdString();
            });
            open();
            EXPECT_EQ(messages(), QStringList{c.message});
        }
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
    // The list that assistive technology knows by `name`, and choosing its entry of `value`.
    static QComboBox* list_named(QDialog& dialog, const QString& name) {
        for (QComboBox* each : dialog.findChildren<QComboBox*>()) {
            if (each->accessibleName() == name) return each;
        }
        ADD_FAILURE() << "no list " << name.toStdString();
        return nullptr;
    }
    static void choose(QDialog& dialog, const QString& list, const QString& value) {
        if (QComboBox* found = list_named(dialog, list)) found->setCurrentIndex(found->findData(value));
    }
    // Two columns that stand side by side from `threshold` pixels of width and stack one pixel below.
    static void expect_columns_switch_at(QDialog& dialog, const QString& name, int threshold) {
        auto* content = dynamic_cast<publish::ColumnsContent*>(dialog.findChild<QWidget*>(name));
        ASSERT_TRUE(content) << name.toStdString();
        EXPECT_EQ(content->columns()->direction(), QBoxLayout::LeftToRight);  // first as for 1100 px
        content->arrange(threshold - 1);
        EXPECT_EQ(content->columns()->direction(), QBoxLayout::TopToBottom);
        content->arrange(threshold);
        EXPECT_EQ(content->columns()->direction(), QBoxLayout::LeftToRight);
    }
    // At each dialog width, every wrapped text of the step's page has the height its lines need.
    static void expect_no_text_cut_off(QDialog& dialog, std::initializer_list<int> widths = {1120, 700}) {
        for (const int width : widths) {
            dialog.resize(width, dialog.height());
            dialog.layout()->activate();
            QApplication::processEvents();
            for (QLabel* text : dialog.findChildren<QLabel*>()) {
                if (!text->isVisible() || !text->wordWrap() || text->text().isEmpty()) continue;
                EXPECT_GE(text->height(), text->heightForWidth(text->width())) << width << ": " << text->text().toStdString();
            }
        }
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
