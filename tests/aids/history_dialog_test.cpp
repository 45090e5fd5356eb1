#include "aids/handed_document.h"
#include "aids/history_dialog.h"
#include "aids/history_restore.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/paragraph_records.h"
#include "fixtures/pictures.h"
#include "model/mapping/image_document.h"
#include "model/mapping/record_snapshot.h"
#include "model/record/content_view.h"
#include "model/record/workflow_hooks.h"
#include "model/storage/package.h"
#include "model/storage/revision_history.h"
#include "model/storage/snapshots.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"
#include "support/window/window_test.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFormat>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <QLabel>
#include <QPointer>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QThread>
#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <array>
#include <atomic>

using namespace evrelle;
using namespace evrelle::aids;
using evrelle::testing::heading_block;
using evrelle::testing::manuscript_of;
using evrelle::testing::paragraph_block;

namespace {

class HistoryDialogTest : public test_support::WindowTest<> {
protected:
    static void store_version(shell::DocumentSession& session) {
        session.checkpoint(session.snapshot().record(), session.path());
        session.history().flush();
        QThread::msleep(5);  // versions are listed by time
    }
    static void settle(HistoryDialog& dialog) {
        QDeadlineTimer deadline(20000);
        do QTest::qWait(70);
        while (!dialog.idle() && !deadline.hasExpired());
        ASSERT_TRUE(dialog.idle());
    }
    HistoryDialogOptions answers(bool yes = true) {
        HistoryDialogOptions options;
        options.confirm = [this, yes](QWidget*, const QString& title, const QString& text) {
            asked << title;
            questions << text;
            return yes;
        };
        options.report = [this](QWidget*, const QString& title, const QString& text) { reported << title + ": " + text; };
        return options;
    }
    // A window whose saved manuscript has three stored versions: "One", "One two", "One two
    // three", and holds "One two three four".
    shell::MainWindow& with_versions() {
        shell::MainWindow& window = make_window();
        shell::DocumentSession& session = *window.active_session();
        model::ProjectRecord project = model::new_project();
        project.blocks.push_back(paragraph_block("One"));
        model::safe_save(path, project);
        EXPECT_EQ(session.open_file(path), true);  // opening stores the first version
        session.history().flush();
        QThread::msleep(5);
        for (const char* words : {" two", " three"}) {
            type(session, QString::fromLatin1(words));
            store_version(session);
        }
        type(session, " four");
        return window;
    }
    // The history of a window with the versions of `with_versions`, the oldest chosen.
    HistoryDialog& open_on_oldest() {
        shell::MainWindow& window = with_versions();
        opened = window.active_session();
        auto* shown = new HistoryDialog(window, answers());  // a child of the window, which goes last
        settle(*shown);
        shown->timeline()->setCurrentRow(3);
        settle(*shown);
        return *shown;
    }
    shell::DocumentSession* opened = nullptr;
    QString path = folder.filePath("book.pmq");
    QStringList asked, questions, reported;
};

TEST(HistoryTimeline, RowTexts) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    auto at = [&](int days_ago, int hour, int minute) {
        const QDateTime when(today.addDays(-days_ago), QTime(hour, minute));
        model::HistoryVersion version;
        version.created = double(when.toMSecsSinceEpoch()) / 1000;
        return version;
    };
    model::HistoryVersion named = at(0, 15, 7);
    named.name = "Draft for Ann";
    named.words = 12345;
    model::HistoryVersion yesterday = at(1, 9, 30);
    yesterday.words = 13595;
    model::HistoryVersion older = at(400, 0, 5);
    older.words = 7;
    EXPECT_EQ(timeline_text(named, false, 11095, today), "Today · 03:07:00 PM\nDraft for Ann · 12,345 words · Net +1,250");
    EXPECT_EQ(timeline_text(yesterday, false, 13632, today), "Yesterday · 09:30:00 AM\nAutomatic Version · 13,595 words · Net -37");
    EXPECT_EQ(timeline_text(named, false, 12345, today).section(u'\n', 1), "Draft for Ann · 12,345 words · Net +0");
    // Versions of the same length tell apart by what changed and by the second.
    yesterday.added = 1200;
    yesterday.removed = 1237;
    yesterday.created += 42;
    EXPECT_EQ(timeline_text(yesterday, false, 13632, today),
              "Yesterday · 09:30:42 AM\nAutomatic Version · 13,595 words · Net -37 · 1,200 added, 1,237 removed");
    const QString day = QLocale(QLocale::English).toString(today.addDays(-400), "MMMM dd, yyyy");
    EXPECT_EQ(timeline_text(older, true, std::nullopt, today), day + " · 12:05:00 AM\nEarliest Version · 7 words");
}

// A book shown in a history browser is laid out behind the view a few pages at a time, not in the
// 200,000-character steps Qt grows to, each of which held the window still; it ends laid out
// whole, with the scroll range of a browser left to Qt's own steps.
TEST(HistoryBrowser, ALongDocumentIsLaidOutInShortSteps) {
    QStringList lines;
    for (int i = 0; i < 4000; ++i)
        lines << QStringLiteral("Line %1 of a long book, long enough to wrap once or twice in the view.").arg(i);
    std::array<QTextBrowser, 2> browsers;  // paced, and Qt's own
    std::array<QTextDocument*, 2> documents{};
    for (size_t k = 0; k < 2; ++k) {
        browsers[k].resize(600, 400);
        browsers[k].show();
        documents[k] = new QTextDocument(&browsers[k]);
        documents[k]->setPlainText(lines.join(u'\n'));
        browsers[k].setDocument(documents[k]);
    }
    pace_layout(*documents[0]);
    const auto laid_out = [](const QTextDocument& document) {  // the blocks are laid out in order
        int characters = 0;
        for (QTextBlock block = document.begin(); block.isValid() && block.layout()->lineCount() > 0; block = block.next())
            characters += block.length();
        return characters;
    };
    const auto range = [&](size_t k) { return browsers[k].verticalScrollBar()->maximum(); };
    int done = laid_out(*documents[0]), longest_step = 0;
    QDeadlineTimer deadline(60000);
    while ((done < documents[0]->characterCount() || laid_out(*documents[1]) < documents[1]->characterCount() ||
            range(0) != range(1)) &&
           !deadline.hasExpired()) {
        QThread::msleep(2);
        QCoreApplication::processEvents();
        const int now = laid_out(*documents[0]);
        longest_step = std::max(longest_step, now - done);
        done = now;
    }
    EXPECT_EQ(done, documents[0]->characterCount());
    EXPECT_LE(longest_step, 40000);
    EXPECT_EQ(range(0), range(1));
    EXPECT_GT(range(0), 10000);
}

// A row is reached by the number its first block carries, at once, far past what is laid out and
// past the scroll range Qt guessed from the long paragraphs at the start; a row without a block is
// stood for by the next one.
TEST(HistoryBrowser, ARowIsReachedBeforeTheLayoutGetsThere) {
    QString page = QStringLiteral("<html><body>");
    for (int row = 0; row < 1500; ++row) {
        const QString text = row == 700  ? QString()
                             : row < 5 ? QStringLiteral("Long opening paragraph %1. ").arg(row).repeated(150)
                                       : QStringLiteral("Row %1").arg(row);
        page += QStringLiteral("<p style=\"-qt-user-state:%1\">%2</p>").arg(row).arg(text);
    }
    HistoryBrowser browser;
    browser.resize(600, 400);
    browser.show();
    auto* document = new QTextDocument(&browser);
    document->setHtml(page + QStringLiteral("</body></html>"));
    browser.replace_document(document);
    const auto top = [&] { return browser.cursorForPosition(QPoint(4, 4)).block().text(); };
    for (const auto& [row, text] : {std::pair(1200, "Row 1200"), std::pair(3, "Long opening paragraph 3."),
                                    std::pair(700, "Row 701"), std::pair(1499, "Row 14")}) {
        browser.show_row(row);
        EXPECT_TRUE(top().startsWith(QLatin1String(text))) << row << ": " << top().left(40).toStdString();
    }
}

// A book filled on a worker and shown in a browser at once, before the interface thread has turned
// its event loop: Qt's layout runs on the interface thread's timers alone (a timer started on the
// worker and stopped from here before it moved made Qt warn, and then fire for the deleted
// document), and the book ends laid out whole.
TEST(HandedDocument, ABookFilledOnAWorkerIsShownAtOnce) {
    QStringList lines;
    for (int i = 0; i < 4000; ++i)
        lines << QStringLiteral("Line %1 of a long book, long enough to wrap once or twice in the view.").arg(i);
    WorkerPool pool(QStringLiteral("handing-test"), 1);
    QThread* owner = QThread::currentThread();
    const HandedDocument handed = future_result(pool.submit([&] {
        return HandedDocument::made<model::ImageDocument>(owner, QFont(), [&](QTextDocument& document) {
            document.setPageSize(QSizeF(400, 600));  // as a book's own format sets it
            document.setPlainText(lines.join(u'\n'));
        });
    }));
    QTextBrowser browser;
    browser.resize(600, 400);
    browser.show();
    QTextDocument* document = handed.take(&browser);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->thread(), owner);
    browser.setDocument(document);
    QDeadlineTimer deadline(30000);
    while (document->lastBlock().layout()->lineCount() == 0 && !deadline.hasExpired()) QTest::qWait(5);
    EXPECT_GT(document->lastBlock().layout()->lineCount(), 0);
    browser.setDocument(new QTextDocument(&browser));
    delete document;
    QTest::qWait(50);  // a timer left behind would fire here for the deleted document
}

TEST_F(HistoryDialogTest, EmptyHistoryShowsOnlyTheCurrentWriting) {
    shell::MainWindow& window = make_window();
    HistoryDialog dialog(window, answers());
    settle(dialog);
    ASSERT_EQ(dialog.timeline()->count(), 1);
    EXPECT_EQ(dialog.timeline()->item(0)->text(), "Current Version\nWriting open now");
    EXPECT_EQ(dialog.message()->text(),
              "Read-only historical notes and formatting. Select two versions to see writing changes.");
    // Nothing to compare: the button says so rather than do nothing.
    EXPECT_FALSE(dialog.compare_previous_button()->isEnabled());
    EXPECT_EQ(dialog.compare_previous_button()->toolTip(), "No version is stored yet to compare with.");
    dialog.compare_previous();
    settle(dialog);
    EXPECT_FALSE(dialog.result());
}

// The summary counts the sections that changed; the chooser opens on the first of them.
TEST_F(HistoryDialogTest, TheSectionChooserOpensOnAChangedSection) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = *window.active_session();
    model::ProjectRecord project = model::new_project();
    for (const char* title : {"Chapter One", "Chapter Two", "Chapter Three"}) {
        project.blocks.push_back(heading_block(QString::fromLatin1(title), 1));
        project.blocks.push_back(paragraph_block("Words of " + QString::fromLatin1(title)));
    }
    model::safe_save(path, project);
    ASSERT_EQ(session.open_file(path), true);
    session.history().flush();
    // A version of the manuscript as the editor holds it, so that only the typing differs.
    QThread::msleep(5);
    type(session, QString());
    store_version(session);
    type(session, " and more");
    HistoryDialog dialog(window, answers());
    settle(dialog);
    ASSERT_GE(dialog.timeline()->count(), 2);
    dialog.timeline()->setCurrentRow(1);
    settle(dialog);
    dialog.compare_current();
    settle(dialog);
    ASSERT_TRUE(dialog.result());
    EXPECT_TRUE(dialog.message()->text().contains("Sections affected 1/")) << dialog.message()->text().toStdString();
    EXPECT_GT(dialog.section_choice()->currentIndex(), 0);
    EXPECT_TRUE(dialog.section_choice()->currentText().startsWith("Chapter Three — 1 changed")) << dialog.section_choice()->currentText().toStdString();
}

TEST_F(HistoryDialogTest, PreviewsComparisonsAndTheCache) {
    shell::MainWindow& window = with_versions();
    HistoryDialog dialog(window, answers());
    settle(dialog);
    ASSERT_EQ(dialog.timeline()->count(), 4);
    EXPECT_TRUE(dialog.timeline()->item(1)->text().contains("Automatic Version · 3 words · Net +1"));
    EXPECT_TRUE(dialog.timeline()->item(3)->text().endsWith("Earliest Version · 1 words"));

    // Rapid row changes: only the last one's preview is shown.
    for (int row : {1, 2, 3, 1, 2}) dialog.timeline()->setCurrentRow(row);
    settle(dialog);
    EXPECT_EQ(dialog.preview()->toPlainText(), "One two");
    // Set on the worker, the document shown belongs to the interface thread and to its browser.
    EXPECT_EQ(dialog.preview()->document()->thread(), dialog.thread());
    EXPECT_EQ(dialog.preview()->document()->parent(), dialog.preview());

    dialog.compare_current();  // "One two" against "One two three four"
    settle(dialog);
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.result()->added, 2);
    EXPECT_EQ(dialog.position()->text(), "Change 1 of 1");
    EXPECT_EQ(dialog.mode_choice()->currentText(), "Inline comparison");
    EXPECT_TRUE(dialog.message()->text().startsWith("Original 2 → Current/later 4 words · Net +2\n"
                                                    "Added approximately 2 · Removed approximately 0 · "
                                                    "Changed paragraph pairs 1 · Sections affected 1/1\n"));
    EXPECT_EQ(dialog.section_choice()->itemText(0), "Opening / unlabelled section — 1 changed paragraph pairs");
    // The side-by-side pages are made once that view is chosen.
    EXPECT_TRUE(dialog.earlier_browser()->toPlainText().isEmpty());
    dialog.mode_choice()->setCurrentIndex(2);
    EXPECT_TRUE(dialog.side_panel()->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.preview()->isVisibleTo(&dialog));
    settle(dialog);
    EXPECT_EQ(dialog.computed_comparisons(), 1);
    EXPECT_TRUE(dialog.message()->text().startsWith("Original 2 → Current/later 4 words")) << dialog.message()->text().toStdString();
    EXPECT_TRUE(dialog.later_browser()->toPlainText().startsWith("Later / Current Version"));
    EXPECT_TRUE(dialog.earlier_browser()->toPlainText().startsWith("Earlier Version"));
    for (QTextBrowser* browser : {dialog.preview(), dialog.earlier_browser(), dialog.later_browser()})
        EXPECT_EQ(browser->document()->thread(), dialog.thread());

    // Four distinct pairs empty the cache once; the first pair is then computed again, the
    // fourth comes from the cache.
    auto compare_row = [&](int row, bool previous) {
        dialog.timeline()->setCurrentRow(row);
        settle(dialog);
        previous ? dialog.compare_previous() : dialog.compare_current();
        settle(dialog);
    };
    compare_row(2, false);  // computed already: the cache holds it
    EXPECT_EQ(dialog.computed_comparisons(), 1);
    compare_row(1, false);
    compare_row(1, true);
    compare_row(2, true);  // the fourth pair
    EXPECT_EQ(dialog.computed_comparisons(), 4);
    compare_row(2, true);
    EXPECT_EQ(dialog.computed_comparisons(), 4);
    compare_row(2, false);
    EXPECT_EQ(dialog.computed_comparisons(), 5);

    // "Select for Comparison": newer first, then older; compared older first. A preview shown
    // again counts no changes.
    ASSERT_FALSE(dialog.position()->text().isEmpty());
    dialog.timeline()->setCurrentRow(1);
    settle(dialog);
    EXPECT_EQ(dialog.position()->text(), "");
    dialog.select_comparison();
    EXPECT_EQ(dialog.message()->text(), "Select another version, then click Select for Comparison again.");
    dialog.timeline()->setCurrentRow(3);
    settle(dialog);
    dialog.select_comparison();
    settle(dialog);
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.result()->original, 1);
    EXPECT_EQ(dialog.result()->current, 3);
}

// "Next Change", "Previous Change" and a section chosen bring the paragraph they reach to the top of
// each browser of the comparison, far into a book not laid out yet too; a browser hidden meanwhile
// shows the place last reached once it is shown.
TEST_F(HistoryDialogTest, ChangesAndSectionsAreReachedAtTheTopOfEachBrowser) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = *window.active_session();
    const auto label = [](int k) { return QStringLiteral("Paragraph %1 ").arg(k, 4, 10, QLatin1Char('0')); };
    QStringList paragraphs;
    for (int k = 0; k < 1300; ++k) paragraphs << (k == 700 ? QStringLiteral("Chapter 2") : label(k) + "of the book.");
    model::safe_save(path, manuscript_of(paragraphs));
    ASSERT_EQ(session.open_file(path), true);
    session.history().flush();
    QThread::msleep(5);
    store_version(session);  // as the editor holds it, so that only the edits below differ
    const std::vector<int> edited{3, 240, 650, 1020};
    QTextDocument& document = *session.editor()->core().document();
    for (int k : edited) QTextCursor(document.findBlockByNumber(k)).insertText("Revised ");

    HistoryDialog dialog(window, answers());
    dialog.show();
    settle(dialog);
    dialog.timeline()->setCurrentRow(1);
    settle(dialog);
    dialog.compare_current();
    settle(dialog);
    ASSERT_TRUE(dialog.result());
    ASSERT_EQ(dialog.result()->changed, int(edited.size()));

    const auto top = [](QTextBrowser* browser) { return browser->cursorForPosition(QPoint(4, 4)).block().text(); };
    const auto reached = [&](std::initializer_list<QTextBrowser*> browsers, const QString& text) {
        for (QTextBrowser* browser : browsers)
            if (!top(browser).contains(text)) return false;
        return true;
    };
    const auto wait_for = [&](std::initializer_list<QTextBrowser*> browsers, const QString& text) {
        QDeadlineTimer deadline(10000);
        while (!reached(browsers, text) && !deadline.hasExpired()) QTest::qWait(20);
        for (QTextBrowser* browser : browsers) EXPECT_TRUE(top(browser).contains(text)) << top(browser).toStdString();
    };
    // The comparison opens on its first change; the last one stays when asked for the next.
    EXPECT_TRUE(top(dialog.preview()).contains(label(3))) << top(dialog.preview()).toStdString();
    int change = 0;
    for (int step : {1, 1, 1, 1, -1, -1}) {
        dialog.navigate(step);
        change = std::clamp(change + step, 0, int(edited.size()) - 1);
        EXPECT_TRUE(top(dialog.preview()).contains(label(edited[size_t(change)]))) << step << " to " << change;
        EXPECT_EQ(dialog.position()->text(), QStringLiteral("Change %1 of 4").arg(change + 1));
        // The section choice follows the change shown.
        EXPECT_TRUE(dialog.section_choice()->currentText().startsWith(edited[size_t(change)] > 700 ? "Chapter 2 — 1 changed"
                                                                                                   : "Opening / unlabelled section — 3 changed"))
            << dialog.section_choice()->currentText().toStdString() << " at change " << change;
    }

    dialog.mode_choice()->setCurrentIndex(2);
    wait_for({dialog.earlier_browser(), dialog.later_browser()}, label(240));
    for (int step : {1, 1, -1}) {
        dialog.navigate(step);
        change += step;
        for (QTextBrowser* browser : {dialog.earlier_browser(), dialog.later_browser()})
            EXPECT_TRUE(top(browser).contains(label(edited[size_t(change)]))) << step << " to " << change;
    }
    const int chapter = dialog.section_choice()->findText("Chapter 2", Qt::MatchStartsWith);
    ASSERT_GE(chapter, 0);
    dialog.jump_section(chapter);
    for (QTextBrowser* browser : {dialog.earlier_browser(), dialog.later_browser()}) EXPECT_EQ(top(browser), "Chapter 2");
    dialog.mode_choice()->setCurrentIndex(1);
    wait_for({dialog.preview()}, QStringLiteral("Chapter 2"));
}

// A version previewed holds no decoded picture it does not show, and none once it is no longer
// shown: its pictures are decoded when drawn, and go with the preview.
TEST_F(HistoryDialogTest, APreviewDecodesOnlyThePicturesItShows) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = *window.active_session();
    model::ProjectRecord project = model::new_project();
    constexpr int PICTURES = 12;
    for (int k = 0; k < PICTURES; ++k) {
        const std::string id = to_std(uid());
        project.extra.set("images/" + id, evrelle::testing::picture_bytes({400, 300}));
        Json block = paragraph_block(QStringLiteral("Picture %1 follows.").arg(k));
        block["runs"].push_back({{"image", {{"id", id}, {"width", 4500}, {"height", 3375}}}});
        project.blocks.push_back(std::move(block));
    }
    model::safe_save(path, project);
    ASSERT_EQ(session.open_file(path), true);
    session.history().flush();
    QThread::msleep(5);
    type(session, " more");
    HistoryDialog dialog(window, answers());
    dialog.show();
    settle(dialog);
    dialog.timeline()->setCurrentRow(1);
    settle(dialog);
    QPointer<QTextDocument> previewed = dialog.preview()->document();
    auto* pictured = qobject_cast<model::ImageDocument*>(previewed.data());
    ASSERT_NE(pictured, nullptr);
    EXPECT_LT(pictured->decodes(), PICTURES);

    dialog.compare_current();
    settle(dialog);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(previewed.isNull());

    // The comparison shows the pictures where the editor does, at the editor's size, decoded only
    // when drawn, and they go with it.
    QPointer<QTextDocument> compared = dialog.preview()->document();
    auto* pages = qobject_cast<model::ImageDocument*>(compared.data());
    ASSERT_NE(pages, nullptr);
    std::vector<QSizeF> sizes;
    for (QTextBlock block = pages->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
                image.isValid() && pages->has_picture(image.name()))
                sizes.emplace_back(image.width(), image.height());
    ASSERT_EQ(sizes.size(), size_t(PICTURES));
    EXPECT_EQ(sizes[0], QSizeF(300, 225));
    EXPECT_LT(pages->decodes(), PICTURES);
    dialog.timeline()->setCurrentRow(0);
    settle(dialog);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(compared.isNull());
}

// A version still being recorded (the autosave that opens the window) does not hold the list back:
// the stored versions show first, the new one joins them, and the version chosen meanwhile stays
// chosen and shown.
TEST_F(HistoryDialogTest, TheListShowsBeforeThePendingVersionJoinsIt) {
    shell::MainWindow& window = with_versions();
    shell::DocumentSession& session = *window.active_session();
    std::atomic<bool> release{false};
    session.io().submit([&release] {
        QDeadlineTimer deadline(20000);
        while (!release && !deadline.hasExpired()) QThread::msleep(2);
    });
    session.io().submit([&session, record = session.snapshot().record(), file = session.path()] {
        session.checkpoint(record, file);
    });
    HistoryDialog dialog(window, answers());
    QDeadlineTimer deadline(20000);
    while (dialog.timeline()->count() < 4 && !deadline.hasExpired()) QTest::qWait(20);
    ASSERT_EQ(dialog.timeline()->count(), 4);
    EXPECT_FALSE(dialog.idle());
    dialog.timeline()->setCurrentRow(2);  // "One two"
    while (dialog.preview()->toPlainText() != "One two" && !deadline.hasExpired()) QTest::qWait(20);
    EXPECT_EQ(dialog.preview()->toPlainText(), "One two");

    release = true;
    settle(dialog);
    ASSERT_EQ(dialog.timeline()->count(), 5);
    EXPECT_TRUE(dialog.timeline()->item(1)->text().contains("Automatic Version · 4 words · Net +1"));
    EXPECT_EQ(dialog.timeline()->currentRow(), 3);
    EXPECT_EQ(dialog.preview()->toPlainText(), "One two");
}

TEST_F(HistoryDialogTest, NotesOfAPreviewedVersionLeadToTheirParagraph) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = *window.active_session();
    model::ProjectRecord project = model::new_project();
    project.blocks = Json::array({paragraph_block("First"), paragraph_block("Second")});
    project.notes = Json::array({{{"id", uid().toStdString()}, {"text", "Check"}, {"mood", "calm"},
                                  {"anchor", {{"blockId", project.blocks[1]["id"]}, {"offset", 0}, {"affinity", "after"}}}}});
    model::safe_save(path, project);
    ASSERT_TRUE(session.open_file(path));
    session.history().flush();
    HistoryDialog dialog(window, answers());
    settle(dialog);
    ASSERT_EQ(dialog.timeline()->count(), 2);
    dialog.timeline()->setCurrentRow(1);
    settle(dialog);
    ASSERT_EQ(dialog.notes()->count(), 1);
    EXPECT_EQ(dialog.notes()->item(0)->text(), "Note: Check");
    dialog.jump_note(dialog.notes()->item(0));
    EXPECT_EQ(dialog.preview()->textCursor().block().text(), "Second");
}

TEST_F(HistoryDialogTest, DamagedVersionAndForgettingTheOpenManuscript) {
    shell::MainWindow& window = with_versions();
    const QString database = data() + "/history/history.sqlite";
    SQLite::Database(database.toStdString(), SQLite::OPEN_READWRITE)
        .exec("UPDATE versions SET payload = X'00' WHERE rowid = (SELECT min(rowid) FROM versions)");
    HistoryDialogOptions options = answers();
    options.storage_shown = [](QDialog& shown) {
        auto* list = shown.findChild<QListWidget*>();
        ASSERT_EQ(list->count(), 1);
        EXPECT_TRUE(list->item(0)->text().startsWith("book.pmq\n3 versions · "));
        list->setCurrentRow(0);
        for (auto* button : shown.findChildren<QPushButton*>())
            if (button->text() == "Delete selected history…") button->click();
    };
    HistoryDialog dialog(window, options);
    settle(dialog);
    dialog.timeline()->setCurrentRow(3);
    settle(dialog);
    EXPECT_EQ(dialog.message()->text(),
              "History unavailable: This historical version failed its integrity check. Current writing is unchanged.");
    dialog.restore();
    settle(dialog);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith("Restore stopped — current writing preserved: This historical version failed"));
    EXPECT_EQ(text_of(*window.active_session()), "One two three four");
    // Stopped before anything was written: no safety version.
    EXPECT_EQ(window.active_session()->history().store()->listing(json_text(
                  window.active_session()->project().manifest, std::string_view("projectId"))).size(), 3u);

    dialog.manage_storage();
    settle(dialog);
    EXPECT_EQ(asked.back(), "Delete all history for this manuscript?");
    EXPECT_EQ(dialog.timeline()->count(), 1);
}

TEST_F(HistoryDialogTest, SafeRestoreKeepsTheCurrentWritingAndItsSnapshots) {
    shell::MainWindow& window = with_versions();
    shell::DocumentSession& session = *window.active_session();
    // A snapshot inside the package, which history versions never carry.
    model::ProjectRecord with_snapshot = model::snapshots::create(session.snapshot().record(), "Kept");
    session.install_project(with_snapshot, path);
    const std::optional<QString> marker = session.saved_revision();
    ASSERT_TRUE(marker);
    type(session, " five");
    const QString ident = json_text(session.project().manifest, std::string_view("projectId"));
    model::HistoryStore& store = *session.history().store();
    const auto versions = store.listing(ident);
    const QString oldest = versions.back().id;

    const QString safety = safe_restore(window, oldest);
    EXPECT_EQ(text_of(session), "One");
    EXPECT_EQ(session.saved_revision(), marker);
    EXPECT_TRUE(session.dirty());
    // Its recovery copy is on its way on the storage worker.
    EXPECT_TRUE(session.save_status().text().startsWith("Recovered version · save to keep"))
        << session.save_status().text().toStdString();
    EXPECT_EQ(model::snapshots::listing(session.project()).size(), 1u);
    const model::ProjectRecord preserved = store.read(ident, safety);
    EXPECT_EQ(model::history::text(preserved), "One two three four five");
    // The safety version, and above it the automatic version of the restored writing.
    const auto after = store.listing(ident);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0].id == safety ? after[0].name : after[1].name, SAFETY_VERSION_NAME);

    // A damaged or missing version stops before anything changes.
    const QString before = text_of(session);
    EXPECT_THROW(safe_restore(window, "no-such-version"), Error);
    EXPECT_EQ(text_of(session), before);
    EXPECT_EQ(session.saved_revision(), marker);
}

// Holds the session's storage worker until released, so that what a restore does there is
// still to come while the test acts on the window.
class StorageGate {
public:
    explicit StorageGate(shell::DocumentSession& session) {
        session.io().submit([open = open_] {
            QDeadlineTimer deadline(20000);
            while (!open->load() && !deadline.hasExpired()) QThread::msleep(2);
        });
    }
    ~StorageGate() { open_->store(true); }
    void release() { open_->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(HistoryDialogTest, RestoreWorksOnTheStorageWorkerAndThenInstalls) {
    HistoryDialog& dialog = open_on_oldest();
    shell::DocumentSession& session = *opened;
    // The earliest version has nothing below it to compare with, and says so.
    EXPECT_FALSE(dialog.compare_previous_button()->isEnabled());
    EXPECT_EQ(dialog.compare_previous_button()->toolTip(), "The earliest version has no earlier version to compare with.");

    StorageGate gate(session);
    dialog.restore();
    // The question names the version restored as its row in the list reads.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].endsWith("\n\nVersion to restore: " +
                                      dialog.timeline()->item(3)->text().replace('\n', " — ")))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains("Earliest Version · 1 words")) << questions[0].toStdString();
    // The window returned at once, with the storage worker still held: nothing is replaced yet.
    EXPECT_FALSE(dialog.idle());
    EXPECT_EQ(dialog.message()->text(),
              "Restoring an earlier version: keeping your current writing as a safety version…");
    EXPECT_EQ(text_of(session), "One two three four");
    dialog.restore();  // a second press waits for the first
    EXPECT_EQ(asked.size(), 1);
    gate.release();
    settle(dialog);

    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Accepted);
    EXPECT_EQ(text_of(session), "One");
    EXPECT_TRUE(session.dirty());
    const QString ident = json_text(session.project().manifest, std::string_view("projectId"));
    const auto versions = session.history().store()->listing(ident);
    const auto safety = std::find_if(versions.begin(), versions.end(),
                                     [](const model::HistoryVersion& version) { return version.name == SAFETY_VERSION_NAME; });
    ASSERT_NE(safety, versions.end());
    EXPECT_EQ(model::history::text(session.history().store()->read(ident, safety->id)), "One two three four");
}

// The safety version holds the writing as it was frozen: a change made while the restore works is
// in no version, so the restore stops rather than replace it. Closing the window while it works
// replaces nothing either.
TEST_F(HistoryDialogTest, AnEditOrACloseWhileARestoreWorksReplacesNothing) {
    HistoryDialog& dialog = open_on_oldest();
    shell::DocumentSession& session = *opened;
    {
        StorageGate gate(session);
        dialog.restore();
        type(session, " five");
    }
    settle(dialog);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0], "Restore stopped — current writing preserved: The manuscript changed while the earlier "
                           "version was being prepared, so nothing was replaced and your change is kept. Choose "
                           "Restore again to restore that version.");
    EXPECT_EQ(text_of(session), "One two three four five");
    EXPECT_NE(dialog.QDialog::result(), QDialog::Accepted);

    const QString ident = json_text(session.project().manifest, std::string_view("projectId"));
    const size_t stored = session.history().store()->listing(ident).size();
    {
        StorageGate gate(session);
        dialog.restore();
        dialog.reject();
    }
    session.io().drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(session.history().store()->listing(ident).size(), stored);
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(text_of(session), "One two three four five");
    EXPECT_NE(dialog.QDialog::result(), QDialog::Accepted);
}

TEST_F(HistoryDialogTest, RestoreIsRefusedFromAReadOnlyPane) {
    shell::MainWindow& window = with_versions();
    shell::DocumentSession& session = *window.active_session();
    const QString ident = json_text(session.project().manifest, std::string_view("projectId"));
    const QString oldest = session.history().store()->listing(ident).back().id;
    session.editor()->core().set_read_only(true);
    try {
        safe_restore(window, oldest);
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "Create an editable copy before restoring a historical pane.");
    }
    EXPECT_EQ(text_of(session), "One two three four");
    EXPECT_EQ(session.history().store()->listing(ident).size(), 3u);
}

TEST(RestoredProject, CarriesSnapshotsRoundsAndEditorNotes) {
    model::ProjectRecord historical = model::new_project();
    historical.blocks.push_back(paragraph_block("Old words."));;
    model::ProjectRecord current = historical;
    current.blocks[0]["runs"][0]["text"] = "New words.";
    current.extra.set("author-snapshots/index.json", QByteArray("[]"));
    current.settings["editingCopies"] = Json::array({{{"id", "round"}}});
    current.notes = Json::array({{{"id", "n1"}, {"source", "editor_import"}, {"text", "From the editor"}}});
    int reanchored = 0;
    Registry registry;
    registry.install(model::WorkflowHooks{[&](model::ProjectRecord&) { ++reanchored; }});
    const model::ProjectRecord restored = restored_project(current, historical, registry);
    EXPECT_EQ(restored.blocks, historical.blocks);
    EXPECT_TRUE(restored.extra.contains("author-snapshots/index.json"));
    EXPECT_EQ(restored.settings["editingCopies"], current.settings["editingCopies"]);
    EXPECT_EQ(restored.notes.size(), 1u);
    EXPECT_EQ(reanchored, 1);
    EXPECT_EQ(restored.manifest["parentRevisionId"], current.manifest["revisionId"]);
    EXPECT_NE(restored.manifest["revisionId"], current.manifest["revisionId"]);

    model::ProjectRecord other = historical;
    other.manifest["projectId"] = uid().toStdString();
    EXPECT_THROW(restored_project(current, other), Error);
}

}  // namespace
