#pragma once
// A window whose prompts record every message and answer each modal dialog by script.
#include "aids/engine/repeated_words.h"
#include "aids/overlay_layers.h"
#include "common/registry.h"
#include "editor/attachments.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"
#include "support/window/window_test.h"

#include <QDialog>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace evrelle::aids {

// Records every message, answers questions OK and runs each modal dialog by the next script.
class RecordingPrompts : public test_support::ScriptedPrompts {
public:
    RecordingPrompts() { unanswered = QMessageBox::Ok; }
};

class ExemptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        evrelle::testing::ensure_bundled_fonts();
        // The overlay layers only, so that highlights can be read back.
        registry.edit<editor::Attachments>().overlays = [](editor::PagedEditor& editor) {
            return new OverlayLayers(editor);
        };
        window = std::make_unique<shell::MainWindow>(folder.filePath("data"), false,
                                                     shell::WindowOptions{test_support::manual_timings(), prompts, &registry});
    }
    shell::DocumentSession& session() { return *window->active_session(); }
    Json stored() { return session().project().settings.value(repeated_words::KEY, Json()); }

    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    std::unique_ptr<shell::MainWindow> window;
};

}  // namespace evrelle::aids
