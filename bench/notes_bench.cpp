// The notes beside the pages on the generated 120,000-word manuscript with 200 notes (10 of them
// unplaced editor notes) and 50 reader comments: a refresh after a caret move in margin mode and
// with all notes shown, one keystroke at page 200 until the next paint, and a note from OK to the
// repainted column.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "panels/panels_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/notes_panel.h"
#include "shell/prompts.h"
#include "shell/reader_controller.h"
#include "page_200.h"
#include "shown_window.h"
#include "timings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace evrelle;

namespace {

using bench::report;

const model::ProjectRecord& novel(bool notes) {
    static const model::ProjectRecord with_notes = [] {
        testing::ManuscriptShape shape;
        shape.notes = 200;
        return testing::generate_manuscript(shape);
    }();
    static const model::ProjectRecord without = testing::generate_manuscript();
    return notes ? with_notes : without;
}

// Fifty comments over evenly spaced paragraphs, each anchored on its paragraph's first words.
class Readers : public shell::ReaderController {
public:
    explicit Readers(QTextDocument& document) : document_(document) {
        for (int i = 0; i < 50; ++i)
            rows_.push_back({{"id", "comment-" + std::to_string(i)},
                             {"type", "reader_comment"},
                             {"text", "Reader Comment · Ann\nThis part drags a little."},
                             {"reader_name", "Ann"},
                             {"status", "open"},
                             {"replies", Json::array()}});
    }
    Json rows() override { return rows_; }
    long long revision() const override { return 0; }
    std::optional<QTextCursor> anchor(const Json& row) override {
        const int index = std::stoi(row["id"].get<std::string>().substr(8));
        const QTextBlock block = document_.findBlockByNumber(index * document_.blockCount() / 50 + 1);
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + std::min(10, block.length() - 1), QTextCursor::KeepAnchor);
        return cursor;
    }
    bool navigate(const Json&) override { return false; }
    void comment_window(const Json&) override {}
    void close() override {}

private:
    QTextDocument& document_;
    Json rows_ = Json::array();
};

// Accepts every note dialog with a short text, timing from the moment OK is pressed.
class AcceptingPrompts : public shell::Prompts {
public:
    QElapsedTimer ok;
    int run(QDialog& dialog) override {
        dialog.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("Look at this again."));
        ok.start();
        return QDialog::Accepted;
    }
};

// The window with the novel; without notes it has no notes column, no notes and no comments.
class Desk {
public:
    explicit Desk(bool notes = true) {
        if (notes) panels::install(registry_);
        registry_.edit<shell::ChromeHooks>().refresh_notes = [this](shell::MainWindow&) { ++refreshes; };
        window_ = bench::shown_window(folder_.path(), registry_, {1400, 1000}, prompts);
        QApplication::processEvents();
        window_->install_project(novel(notes), std::nullopt);
        editor().core().repaginate();
        if (notes) window_->set_reader_controller(std::make_unique<Readers>(*editor().core().document()));
        QApplication::processEvents();
    }
    ~Desk() {
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
        window_->close();
    }
    shell::MainWindow& window() { return *window_; }
    editor::PagedEditor& editor() { return *window_->editor(); }

    void place_caret_at_page_200() {
        editor::PagedEditor& paged = editor();
        bench::caret_on_page_200(paged);
        paged.setFocus();
        paged.viewport()->repaint();
        QApplication::processEvents();
    }
    void move_caret(int step) {
        QTextCursor cursor = editor().core().cursor();
        cursor.setPosition(std::max(0, cursor.position() + (step % 2 ? 7 : -5)));
        editor().core().set_cursor(cursor);
    }

    int refreshes = 0;
    std::shared_ptr<AcceptingPrompts> prompts = std::make_shared<AcceptingPrompts>();

private:
    Registry registry_;
    QTemporaryDir folder_;
    std::unique_ptr<shell::MainWindow> window_;
};

void refresh_after_caret_moves(benchmark::State& state, bool all_notes) {
    Desk desk;
    desk.place_caret_at_page_200();
    desk.window().notes().all_notes->setChecked(all_notes);
    std::vector<double> times;
    for (auto _ : state) {
        for (int step = 0; step < 100; ++step) {
            desk.move_caret(step);
            QElapsedTimer timer;
            timer.start();
            desk.window().refresh_notes();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    report(state, times);
}

void BM_RefreshAfterCaretMoveMarginMode(benchmark::State& state) { refresh_after_caret_moves(state, false); }
BENCHMARK(BM_RefreshAfterCaretMoveMarginMode)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RefreshAfterCaretMoveAllNotes(benchmark::State& state) { refresh_after_caret_moves(state, true); }
BENCHMARK(BM_RefreshAfterCaretMoveAllNotes)->Unit(benchmark::kMillisecond)->Iterations(1);

// A keystroke at page 200 until the editor has painted, the notes refreshed on the way; and the
// same window without notes, for comparison.
void keystroke_to_paint(benchmark::State& state, bool notes) {
    Desk desk(notes);
    desk.place_caret_at_page_200();
    std::vector<double> times;
    desk.refreshes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer timer;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(&desk.editor(), &press);
            // The column's refresh that the keystroke asked for runs before the paint.
            QApplication::processEvents();
            desk.editor().viewport()->repaint();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    report(state, times);
    state.counters["refreshes_per_key"] = desk.refreshes / 200.0;
}

void BM_KeystrokeToPaintWithNotes(benchmark::State& state) { keystroke_to_paint(state, true); }
BENCHMARK(BM_KeystrokeToPaintWithNotes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_KeystrokeToPaintWithoutNotes(benchmark::State& state) { keystroke_to_paint(state, false); }
BENCHMARK(BM_KeystrokeToPaintWithoutNotes)->Unit(benchmark::kMillisecond)->Iterations(1);

// "Note at cursor" at page 200, from OK until the column has repainted.
void BM_AddNoteFromOkToRepaint(benchmark::State& state) {
    Desk desk;
    desk.place_caret_at_page_200();
    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            desk.move_caret(i);
            desk.window().notes().add_note();
            desk.window().notes().notes_list->repaint();
            times.push_back(double(desk.prompts->ok.nsecsElapsed()) / 1e6);
        }
    }
    report(state, times);
}
BENCHMARK(BM_AddNoteFromOkToRepaint)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
