#pragma once

#include "common/registry.h"
#include "editor/paged_editor.h"
#include "fixtures/paragraph_records.h"
#include "panels/panels_plugins.h"
#include "shell/prompts.h"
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

// Answers the dialogs, messages and colour choosers from a script and records what was shown.
class ScriptedPrompts : public shell::Prompts {
public:
    std::vector<shell::Message> shown;
    std::function<int(QDialog&)> dialog;  // runs modal dialogs; rejects without one
    std::deque<QColor> colors;            // one per colour chooser; cancelled without one
    QStringList color_titles;
    std::vector<QColor> color_starts;

    QMessageBox::StandardButton message(QWidget*, const shell::Message& message) override {
        shown.push_back(message);
        return QMessageBox::Ok;
    }
    int run(QDialog& shown_dialog) override { return dialog ? dialog(shown_dialog) : int(QDialog::Rejected); }
    std::optional<QColor> color(QWidget*, const QString& title, const QColor& initial) override {
        color_titles << title;
        color_starts.push_back(initial);
        if (colors.empty()) return std::nullopt;
        const QColor chosen = colors.front();
        colors.pop_front();
        return chosen;
    }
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
