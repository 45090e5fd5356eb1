#pragma once

#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/paragraph_records.h"
#include "panels/panels_plugins.h"
#include "shell/prompts.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace evrelle::panels::testing {

using evrelle::testing::make_record;
using evrelle::testing::paragraph_block;
using evrelle::testing::table_record;

// Answers every message with OK and runs dialogs and colour choosers from a script.
class ScriptedPrompts : public test_support::ScriptedPrompts {
public:
    ScriptedPrompts() { unanswered = QMessageBox::Ok; }
};

// An editor equipped by the panels, shown offscreen at a fixed size.
class PanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        evrelle::testing::ensure_bundled_fonts();
        install(registry);
        editor = std::make_unique<editor::PagedEditor>(nullptr, registry);
        editor->resize(1100, 800);
        editor->show();
    }
    void TearDown() override { editor.reset(); }

    void open(const model::ProjectRecord& project) {
        editor->set_project(project);
        editor->core().repaginate();
        QApplication::processEvents();
    }

    // A mouse event with its buttons and modifiers, sent straight to a widget.
    static void send(QWidget& widget, QEvent::Type type, const QPointF& point, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, widget.mapToGlobal(point), button, buttons, modifiers);
        QApplication::sendEvent(&widget, &event);
    }
    // Press, moves to each x offset in turn and release, at one height.
    static void drag_x(QWidget& widget, const QPointF& from, std::initializer_list<double> offsets,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool release = true) {
        send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
        for (double dx : offsets) send(widget, QEvent::MouseMove, from + QPointF(dx, 0), Qt::LeftButton, modifiers);
        if (release) send(widget, QEvent::MouseButtonRelease, from + QPointF(*std::prev(offsets.end()), 0), Qt::NoButton, modifiers);
    }

    Registry registry;
    std::unique_ptr<editor::PagedEditor> editor;
};

}  // namespace evrelle::panels::testing
