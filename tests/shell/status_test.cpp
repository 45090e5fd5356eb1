// The status bar and window title: texts for a table of settings, the window's own refresh, and
// word counts by paragraph agreeing with counting the whole text.
#include "editor/core/editing_core.h"
#include "shell_fixture.h"

#include "model/record/word_pattern.h"
#include "shell/status_bar.h"
#include "shell/word_counts.h"

#include <QAction>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolButton>

using namespace evrelle;
using namespace evrelle::shell;
using namespace evrelle::testing;

// There are 1440 twips to an inch, so 12240 gives 8.5. Results are rounded to three decimals
// without trailing zeros: 1 twip is 0.00069 and becomes "0.001", while 0.4 twips becomes plain
// "0".
TEST(StatusTexts, Inches) {
    const std::pair<double, const char*> inches[] = {
        {12240, "8.5"}, {15840, "11"}, {1080, "0.75"}, {360, "0.25"}, {0, "0"}, {1, "0.001"}, {0.4, "0"}, {1441, "1.001"},
        {-360, "-0.25"}};
    for (const auto& [twips, text] : inches) EXPECT_EQ(inch_text(twips), text) << twips;
}

TEST(StatusTexts, TableOfManuscripts) {
    const Json book = model::new_project("book").settings;
    // Works on a copy of the book settings and replaces whole top-level values, so the cases
    // cannot affect each other.
    const auto with = [&](std::initializer_list<std::pair<const char*, Json>> changes) {
        Json settings = book;
        for (const auto& [key, value] : changes) settings[key] = value;
        return settings;
    };
    struct Case {
        const char* name;
        StatusInput input;
        const char* status;
        const char* page_size;
        const char* margins;
        const char* margin_tip;
    };
    const char* book_tip = "Page margins\nTop: 1 in\nBottom: 1 in\nInside: 1 in\nOutside: 1 in\n\nClick to open Page Setup";
    // A session counts the words now less the second number: 1,200 - 200 gives 1,000, and 12,345 -
    // 12,465 would be -120 but is shown as 0. Goals may be numbers or numeric text, and an empty
    // goal or a value that is no mapping is left out. The notice about length starts above
    // 150,000, so that number itself does not bring it. Landscape swaps the two page sides.
    const Case cases[] = {
        {"new untitled book", {0, 0, false, "Not yet saved", "Untitled", "book", book},
         "  0 words · Page 1 of 1", "Page: 8.5 × 11 in  ▾", "Margins: 1\" all sides  ▾", book_tip},
        {"landscape", {0, 0, false, "", "Untitled", "book", with({{"orientation", "landscape"}})},
         "  0 words · Page 1 of 1", "Page: 11 × 8.5 in  ▾", "Margins: 1\" all sides  ▾", book_tip},
        {"document with a gutter and custom margins",
         {0, 0, false, "", "Memo", "document", with({{"inside", 1080}, {"gutter", 360}})},
         "  0 words · Page 1 of 1", "Page: 8.5 × 11 in  ▾", "Margins: Custom · Gutter 0.25\"  ▾",
         "Page margins\nTop: 1 in\nBottom: 1 in\nLeft: 0.75 in\nRight: 1 in\n\nClick to open Page Setup"},
        {"book with a gutter", {0, 0, false, "", "Novel", "book", with({{"gutter", 360}})},
         "  0 words · Page 1 of 1", "Page: 8.5 × 11 in  ▾", "Margins: 1\" all sides · Gutter 0.25\"  ▾",
         "Page margins\nTop: 1 in\nBottom: 1 in\nInside: 1 in\nOutside: 1 in\nGutter: 0.25 in\n\nClick to open Page Setup"},
        {"goals, text deleted since install",
         {12345, 12465, false, "", "Novel", "book",
          with({{"writingGoals", {{"manuscript", 80000}, {"session", 500}}}}), false, 210, 41, 212},
         "  12,345 words · 210 selected · Goal: 12,345 / 80,000 · Session: 0 / 500 · Page 41 of 212", nullptr,
         nullptr, nullptr},
        {"goals as other values",
         {1200, 200, false, "", "Novel", "book",
          with({{"writingGoals", {{"manuscript", ""}, {"session", "1500"}}}}), false, std::nullopt, 3, 9},
         "  1,200 words · Session: 1,000 / 1,500 · Page 3 of 9", nullptr, nullptr, nullptr},
        {"goals not a mapping", {10, 0, false, "", "Novel", "book", with({{"writingGoals", 500}})},
         "  10 words · Page 1 of 1", nullptr, nullptr, nullptr},
        {"150,000 words", {150000, 0, false, "", "Novel", "book", book}, "  150,000 words · Page 1 of 1", nullptr,
         nullptr, nullptr},
        {"150,001 words", {150001, 0, false, "", "Novel", "book", book},
         "  150,001 words · Page 1 of 1 · above 150,000-word target", nullptr, nullptr, nullptr},
        {"dragging a selection", {7, 0, false, "", "Novel", "book", book, true, 3},
         "  7 words · Selecting text… · Page 1 of 1", nullptr, nullptr, nullptr},
        {"pages still being counted", {120000, 0, false, "", "Novel", "book", book, false, std::nullopt, 2, 24, false},
         "  120,000 words · Page 2 of 24 so far, counting…", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to a failure, since all of them share the same assertions.
        SCOPED_TRACE(c.name);
        const StatusTexts texts = status_texts(c.input);
        EXPECT_EQ(texts.status, QString::fromUtf8(c.status));
        // Cases that are about the status label leave the page texts out.
        if (c.page_size) {
            EXPECT_EQ(texts.page_size, QString::fromUtf8(c.page_size));
            EXPECT_EQ(texts.margins, QString::fromUtf8(c.margins));
            EXPECT_EQ(texts.margin_tip, QString::fromUtf8(c.margin_tip));
        }
    }

    const StatusTexts landscape = status_texts({0, 0, false, "", "Untitled", "book", with({{"orientation", "landscape"}})});
    EXPECT_EQ(landscape.page_size_tip, "Page size: 11 × 8.5 inches\nClick to open Page Setup");
    // The third value marks unsaved changes. It puts "Unsaved changes" before the save text and a
    // dot before the window title, and does not alter the word count text.
    const StatusTexts unsaved = status_texts({0, 0, true, "Recovery copy saved · 10:11:12 UTC", "Novel.pmq", "book", book});
    EXPECT_EQ(unsaved.save_status, "Unsaved changes · Recovery copy saved · 10:11:12 UTC");
    EXPECT_EQ(unsaved.window_title, "● Novel.pmq — Evrelle");
    EXPECT_EQ(status_texts({0, 0, false, "Ready", "Untitled", "book", book}).window_title, "Untitled — Evrelle");
}

// The token must be exactly {page}; {pages} does not count. Settings without a header, or with a
// footer of fewer than three parts, have to be accepted too.
TEST(StatusTexts, PageNumbersFollowTheToken) {
    Json settings = model::new_project().settings;
    EXPECT_FALSE(page_numbers_enabled(settings));
    settings["footer"] = Json::array({"", "Page {page}", ""});
    EXPECT_TRUE(page_numbers_enabled(settings));
    settings["footer"] = Json::array({"{pages}"});
    settings.erase("header");
    EXPECT_FALSE(page_numbers_enabled(settings));
}

TEST_F(ShellTest, StatusBarDescribesTheActiveManuscript) {
    MainWindow& window = make_window();
    EXPECT_EQ(window.status()->text(), "  0 words · Page 1 of 1");
    EXPECT_EQ(window.page_size_status()->text(), "Page: 8.5 × 11 in  ▾");
    EXPECT_EQ(window.margin_status()->text(), "Margins: 1\" all sides  ▾");
    EXPECT_EQ(window.page_size_status()->toolTip(), "Page size: 8.5 × 11 inches\nClick to open Page Setup");
    QStringList opened;
    // Records the title and rejects the dialog, so the page setup opens twice without changing the
    // manuscript.
    prompts->dialog = [&](QDialog& dialog) {
        opened << dialog.windowTitle();
        return int(QDialog::Rejected);
    };
    window.page_size_status()->click();
    window.margin_status()->click();
    EXPECT_EQ(opened, (QStringList{"Book page setup", "Book page setup"})) << "both buttons open page setup";
    // The function captures a local list, so it is taken away once the clicks are done.
    prompts->dialog = nullptr;
    EXPECT_EQ(window.windowTitle(), "Untitled — Evrelle");

    DocumentSession& session = *window.active_session();
    type(session, "One two three four");
    // Counts at once, so the refresh shows the new number without waiting for the timer.
    session.count_words();
    window.refresh_now();
    EXPECT_EQ(window.status()->text(), "  4 words · Page 1 of 1");
    EXPECT_EQ(window.windowTitle(), "● Untitled — Evrelle");
    EXPECT_TRUE(window.save_status()->text().startsWith("Unsaved changes · "));

    QTextCursor selection(session.editor()->core().document());
    // Positions 4 to 13 of "One two three four" cover "two three", which gives the 2 selected
    // words below.
    selection.setPosition(4);
    selection.setPosition(13, QTextCursor::KeepAnchor);
    session.editor()->core().set_cursor(selection);
    session.editor()->core().cursor_updated();
    window.refresh_now();
    EXPECT_EQ(window.status()->text(), "  4 words · 2 selected · Page 1 of 1");

    // The page-number check follows the manuscript's headers and footers.
    session.editor()->core().project().settings["footer"] = Json::array({"", "{page}", ""});
    window.update_status();
    EXPECT_TRUE(window.menus().page_numbers_action->isChecked());
}

// While another workspace page shows (the author hub, Format inside it), changes of the manuscript
// keep that page's title; the manuscript's comes back with the writing workspace.
TEST_F(ShellTest, AnotherWorkspacePageKeepsItsTitleWhileTheManuscriptChanges) {
    MainWindow& window = make_window();
    auto* page = new QWidget;
    window.main_workspace()->addWidget(page);
    window.show_workspace_page(page, QStringLiteral("Author"));
    DocumentSession& session = *window.active_session();
    // The edit makes the manuscript unsaved, which would normally change the window title. It must
    // have no effect on the title until the writing workspace returns, and then the unsaved mark
    // has to be there.
    type(session, "Words typed while Format shows");
    window.refresh_now();
    EXPECT_EQ(window.windowTitle(), "Author");
    window.show_write_workspace();
    EXPECT_EQ(window.windowTitle(), "● Untitled — Evrelle");
}

TEST(WordCounts, ParagraphSumsAgreeWithTheWholeText) {
    QTextDocument document;
    QTextCursor cursor(&document);
    // The text gathers places where a word's limits are doubtful: a curly apostrophe, hyphens, a
    // soft hyphen, an underscore, a line break inside a paragraph, an empty paragraph, a hyphen
    // just before a paragraph break, table cells and an embedded object.
    cursor.insertText(QStringLiteral("It’s a well-known fact,"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("co\u00ADop data 42 and_more"));
    cursor.insertText(QString(QChar(0x2028)) + QStringLiteral("after a line break"));
    cursor.insertBlock();
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Ends with a hyphen-"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("starts the next"));
    cursor.insertTable(2, 2);
    cursor.insertText(QStringLiteral("cell words"));
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("tail ") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral(" end"));

    WordCounts counts;
    EXPECT_EQ(counts.document(document), model::count_words(document.toPlainText()));
    // characterCount includes the final paragraph mark, so the last position a cursor can take is
    // one less.
    const int size = document.characterCount() - 1;
    // The uneven steps make selections start and end inside words, on breaks and across table
    // cells. The empty selection, where start equals end, is included.
    for (int start = 0; start <= size; start += 3) {
        for (int end = start; end <= size; end += 5) {
            QTextCursor selected(&document);
            selected.setPosition(start);
            selected.setPosition(end, QTextCursor::KeepAnchor);
            ASSERT_EQ(counts.selection(selected), model::count_words(selected.selectedText())) << start << "-" << end;
        }
    }

    // An edit, and its undo, are counted from the text as it is now.
    QTextCursor edit(&document);
    edit.insertText(QStringLiteral("Three more words "));
    EXPECT_EQ(counts.document(document), model::count_words(document.toPlainText()));
    document.undo();
    EXPECT_EQ(counts.document(document), model::count_words(document.toPlainText()));
    // Qt describes a document's revision number for documents with undo enabled, so a count
    // remembered by that number alone might miss this edit.
    document.setUndoRedoEnabled(false);
    edit.insertText(QStringLiteral("while undo is off "));
    EXPECT_EQ(counts.document(document), model::count_words(document.toPlainText()));
}

// Counted in steps of no time (each still reads some paragraphs), a document gives its whole count;
// an edit between two steps makes the count start again from the text as it is then.
TEST(WordCounts, CountingInStepsGivesTheWholeCount) {
    QTextDocument document;
    QTextCursor cursor(&document);
    for (int paragraph = 0; paragraph < 100; ++paragraph) {
        cursor.insertText(QStringLiteral("Paragraph %1 has six words here.").arg(paragraph));
        cursor.insertBlock();
    }
    WordCounts counts;
    int steps = 1;
    std::optional<qsizetype> total;
    // An empty result means there is more to count. The loop ends with the first step that returns
    // a total.
    while (!(total = counts.document_step(document, 0))) {
        ++steps;
        // Reached after the second unfinished step, so part of the text is already counted when
        // two words are inserted at the very start.
        if (steps == 3) QTextCursor(&document).insertText(QStringLiteral("Two more "));
    }
    EXPECT_GT(steps, 3);
    EXPECT_EQ(*total, model::count_words(document.toPlainText()));
    // 100 paragraphs of 6 words, the number included, make 600, and the inserted "Two more" makes
    // 602. The empty last paragraph adds nothing.
    EXPECT_EQ(*total, 602);
    EXPECT_EQ(counts.document(document), *total);
}

// The count follows every change on its timer, an undo that empties the page included.
TEST_F(ShellTest, TheWordCountFollowsAnUndo) {
    // The last interval is 20 ms and the others are an hour, so the new count can arrive by its
    // own timer without the slower ones firing during the test.
    MainWindow& window = make_window({3600000, 3600000, 3600000, 20});
    DocumentSession& session = *window.active_session();
    type(session, "One two three");
    EXPECT_TRUE(wait_until([&] { return window.status()->text().startsWith("  3 words"); }, 3000))
        << window.status()->text().toStdString();
    window.commands().at(QStringLiteral("Undo")).trigger();
    // One undo has to take back all the typed text, otherwise the wait for "0 words" would fail
    // for another reason.
    EXPECT_TRUE(session.editor()->core().document()->toPlainText().isEmpty());
    EXPECT_TRUE(wait_until([&] { return window.status()->text().startsWith("  0 words"); }, 3000))
        << window.status()->text().toStdString();
}

// A message stands in place of the word count for as long as it shows, also when the bar lays its
// widgets out again meanwhile (which puts back the widgets Qt itself hid for the message).
TEST_F(ShellTest, AMessageStandsInPlaceOfTheWordCount) {
    MainWindow& window = make_window();
    // A timeout of 0 keeps the message until it is cleared, so no timer can end it during the
    // checks.
    window.statusBar()->showMessage(QStringLiteral("Before the window shows"), 0);
    window.show();
    auto* extra = new QLabel(QStringLiteral("extra"));
    // Adding a widget while the message shows forces the new layout. The status bar takes
    // ownership of the label.
    window.statusBar()->addPermanentWidget(extra);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.status()->isVisible());
    window.statusBar()->clearMessage();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.status()->isVisible());
    window.statusBar()->showMessage(QStringLiteral("While shown"), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.status()->isVisible());
}

TEST(StatusTexts, ALongSaveStatusIsCutAfterAWholeWord) {
    const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 10));
    const QString status = QStringLiteral("Unsaved changes · Saved before the book moved to B.pmq · now a book of its own");
    const QString ellipsis = QStringLiteral("…");
    const int whole = metrics.horizontalAdvance(status);
    EXPECT_EQ(elided_status(status, metrics, whole), status);
    // There is room for "Unsaved changes · Sav…", but "Sav" is not a whole word. It is dropped,
    // and the separator left at the end goes with it.
    EXPECT_EQ(elided_status(status, metrics, metrics.horizontalAdvance("Unsaved changes · Sav" + ellipsis)),
              "Unsaved changes" + ellipsis);
    // Not even the first word fits whole, so the ellipsis stands alone.
    EXPECT_EQ(elided_status(status, metrics, metrics.horizontalAdvance("Uns" + ellipsis)), ellipsis);
    // At every width: the words that fit, whole, then "…", never a separator before it.
    for (int room = 0; room < whole; room += 3) {
        const QString shown = elided_status(status, metrics, room);
        ASSERT_TRUE(shown.endsWith(ellipsis)) << room;
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(status.startsWith(kept) && (kept.isEmpty() || status.at(kept.size()) == u' ')) << shown.toStdString();
        EXPECT_FALSE(kept.endsWith(u' ') || kept.endsWith(QChar(0x00B7))) << shown.toStdString();
        // At the smallest widths the ellipsis itself is wider than the room. It is still returned,
        // so the limit is the larger of the two.
        EXPECT_LE(metrics.horizontalAdvance(shown), std::max(room, metrics.horizontalAdvance(ellipsis))) << room;
    }
}

TEST_F(ShellTest, ALongSaveStatusFitsANarrowWindowAndIsReadWhole) {
    MainWindow& window = make_window();
    window.resize(1250, 800);
    window.show();
    const QString status = QStringLiteral("Unsaved changes · Saved before the book moved to The Long Road Home, second "
                                          "draft.pmq · now a book of its own · save to keep");
    window.save_status()->setText(status);
    QLabel& label = *window.save_status();
    // The label gets its final width when the status bar is laid out, so the test waits until it
    // lies inside the bar.
    ASSERT_TRUE(wait_until([&] { return label.isVisible() && label.geometry().right() < window.statusBar()->width(); }));
    // Grabbing paints the label at once, so the tool tip is checked after a paint at the current
    // width.
    label.grab();
    EXPECT_LT(label.width(), label.sizeHint().width()) << "the bar has no room for the whole status";
    EXPECT_EQ(label.toolTip(), status) << "the whole status is in the tool tip when cut";
    EXPECT_EQ(label.text(), status) << "screen readers read the label's whole text";
    window.save_status()->setText(QStringLiteral("Saved locally · novel.pmq"));
    EXPECT_TRUE(wait_until([&] {
        // Painted again on each try, because the label may still have its old width when the first
        // one runs.
        label.grab();
        return label.toolTip().isEmpty();
    })) << "no tool tip repeats a status shown whole: " << label.width() << " of " << label.sizeHint().width();
}
