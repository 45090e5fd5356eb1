/*
 * Tests the life of an edition in the Format window: how it is made from the design, rebuilt for
 * Book Review, flagged, given a cover and exported as PDF or EPUB, and how a manuscript is
 * prepared beforehand. A few plain functions are tested first; the other tests open a real window
 * on a small generated book, press its buttons by their text and compare the window's JSON data,
 * status line and files. File dialogs and questions are answered from scripted lists that must be
 * filled before the button is pressed. Checks, builds and exports run over several turns of the
 * event loop, so a test waits for the job to be gone before it reads the result. Tests that open
 * several windows in turn use the same session and retire each window before the next.
 */
#include "common/ids.h"
#include "common/json.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "model/mapping/record_snapshot.h"
#include "format_workspace/format_workspace.h"
#include "format_workspace/ui/book_review_step.h"
#include "format_workspace/ui/edition_host.h"
#include "format_workspace/ui/export_step.h"
#include "format_workspace/ui/format_ui.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_workspace_plugins.h"
#include "format_workspace/ui/review_status_label.h"
#include "fixtures/manuscript.h"
#include "fixtures/paragraph_records.h"
#include "model/record/project.h"
#include "fixtures/pictures.h"
#include "publishing/book.h"
#include "publishing/edition_record.h"
#include "publishing/print/print_layout.h"
#include "publishing/print/stepper.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/service/data_folder.h"
#include "support/test_support.h"
#include "support/window/window_test.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>
#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>

namespace evrelle::format_workspace {
namespace {

// ---- the rules that need no window ----

TEST(BookReviewSpreads, TurningWalksTheOpeningsOfTenNineAndOnePages) {
    struct Case {
        int count;
        std::vector<int> starts;
        std::vector<QString> captions;
    };
    // A spread is named by the index of its left page, and -1 is the opening, where page 1 stands
    // alone on the right. Start 3 shows indices 3 and 4, captioned "Pages 4–5". With 10 pages the
    // last start is 9 and shows page 10 alone; with 9 pages it is 7, which shows pages 8 and 9.
    const Case cases[] = {
        {10, {-1, 1, 3, 5, 7, 9}, {"Page 1 of 10", "Pages 2–3 of 10", "Pages 4–5 of 10", "Pages 6–7 of 10",
                                   "Pages 8–9 of 10", "Page 10 of 10"}},
        {9, {-1, 1, 3, 5, 7}, {"Page 1 of 9", "Pages 2–3 of 9", "Pages 4–5 of 9", "Pages 6–7 of 9", "Pages 8–9 of 9"}},
        {1, {-1}, {"Page 1 of 1"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.count);
        int start = -1;
        for (size_t index = 0; index < each.starts.size(); ++index) {
            EXPECT_EQ(start, each.starts[index]);
            EXPECT_EQ(spread_caption(start, each.count), each.captions[index]);
            // The last turn of the loop already tries to go past the end. For 9 pages that means
            // from 7 to 9, where there is no page, so the start must still be 7 afterwards.
            start = turned_spread(start, 2, each.count);
        }
        // Past the last spread the turn stays; back from the first it stays too.
        EXPECT_EQ(start, each.starts.back());
        EXPECT_EQ(turned_spread(-1, -2, each.count), -1);
    }
}

TEST(ExportNote, OnlyWarningsAfterTheTwoStandingNotesShowInTheVisibleNote) {
    const QStringList two{"Hyphenation note", "Scope note"};
    // The visible note has the trim size only, while the tooltip lists each warning. The first two
    // warnings are taken as standing notes by their place in the list, not by their text.
    const auto [plain, plain_tip] = preview_note(QStringLiteral("5.5x8.5"), two);
    EXPECT_EQ(plain, QStringLiteral("Complete interior · 5.5 × 8.5 inches"));
    EXPECT_EQ(plain_tip, QStringLiteral("Actual page layout. Opening pages appear in the complete interior.\n"
                                        "Hyphenation note\nScope note"));
    const auto [warned, warned_tip] = preview_note(QStringLiteral("6x9"), two + QStringList{"Title too long"});
    EXPECT_EQ(warned, QStringLiteral("Complete interior · 6 × 9 inches\nTitle too long"));
    EXPECT_TRUE(warned_tip.endsWith(QStringLiteral("Scope note\nTitle too long")));

    // The suffix is added only when the name lacks it, and the comparison ignores case, so ".EPUB"
    // is not turned into ".EPUB.epub".
    EXPECT_EQ(with_suffix(QStringLiteral("/tmp/book"), QStringLiteral(".pdf")), QStringLiteral("/tmp/book.pdf"));
    EXPECT_EQ(with_suffix(QStringLiteral("/tmp/book.EPUB"), QStringLiteral(".epub")), QStringLiteral("/tmp/book.EPUB"));
}

// ---- the window ----

class EditionTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        install(registry);
    }

    // Makes the window on first use and returns the same session afterwards, so a test that loops
    // over cases installs one project after another into it.
    shell::DocumentSession& session() {
        if (windows.empty()) make_window();
        return *windows.front()->active_session();
    }

    // A few short chapters with a designed title and author, so that an edition can be made.
    static model::ProjectRecord book_project(int chapters = 3) {
        std::vector<std::string> lines;
        // Each chapter adds five lines, a heading and four paragraphs, so the default three
        // chapters give fifteen.
        for (int chapter = 1; chapter <= chapters; ++chapter) {
            lines.push_back("# Chapter " + std::to_string(chapter));
            for (int paragraph = 0; paragraph < 4; ++paragraph)
                lines.push_back("The harbour lights came on one by one while the ferry turned toward the quay, "
                                "and nobody on deck said a word about the letter.");
        }
        model::ProjectRecord project = testing::line_manuscript(lines);
        // Title and author are filled in because the window refuses to make an edition without
        // them.
        Json record{{"version", 1}, {"setup", publishing::default_setup()}};
        record["setup"]["title"] = "Harbour Lights";
        record["setup"]["author"] = "Ada Quay";
        project.settings["publishing"] = record;
        return project;
    }

    // Installs the project and opens the Format window on it without waiting for the check. The
    // result is null when no such window was opened, so callers assert it first.
    FormatterWindow* open(const model::ProjectRecord& project) {
        session().install_project(project, std::nullopt);
        open_formatter(session().window());
        return qobject_cast<FormatterWindow*>(session().formatter_window.data());
    }

    // Opens the window and waits for its first check.
    FormatterWindow* open_checked(const model::ProjectRecord& project) {
        FormatterWindow* window = open(project);
        // The window has a book only once its first check has finished. A timeout gives null,
        // which the caller's assertion reports.
        if (!window || !QTest::qWaitFor([&] { return window->book().has_value(); }, evrelle::testing::scaled(60000))) return nullptr;
        return window;
    }

    // The running jobs are reached through the EditionHost interface. They hold the page build,
    // the exports and the finished pages.
    static EditionJobs& jobs(FormatterWindow* window) { return static_cast<EditionHost&>(*window).edition_jobs(); }
    // Waits until no build is left, and returns true at once if none was started. It says nothing
    // about whether the build succeeded, so tests check the edition or the status as well.
    static bool built(FormatterWindow* window) {
        return QTest::qWaitFor([&] { return !jobs(window).builder; }, evrelle::testing::scaled(60000));
    }
    // The author's road to Export: Book Review first, then "Continue to Export →".
    static bool at_export(FormatterWindow* window) {
        // Step 6 comes before step 5 on this road. Entering it starts a build, and moving on
        // before that build is finished would leave Export without pages. The second wait covers
        // work started by moving forward.
        window->navigate_step(6);
        if (!built(window)) return false;
        window->workflow_forward();
        return built(window) && window->current_step() == 5;
    }
    // Returns a reference into the window's live data. A test that compares before and after must
    // therefore copy the value, and the index must exist, because indexing a mutable JSON array
    // past its end extends it.
    static Json& edition(FormatterWindow* window, size_t index = 0) { return window->data()["editions"][index]; }

    template <class T = QPushButton>
    static T* find(FormatterWindow* window, const QString& text) {
        // The whole text must match, so "›" finds the single-page button and not "Next spread ›".
        // The result is null when no widget has that text.
        for (T* each : window->findChildren<T*>())
            if (each->text() == text) return each;
        return nullptr;
    }
    static QString label_text(FormatterWindow* window, const QString& starting) {
        // Matches only the beginning, since page counts and other changing parts come later in the
        // label. With no match the text is empty, which fails a comparison instead of crashing.
        for (QLabel* each : window->findChildren<QLabel*>())
            if (each->text().startsWith(starting)) return each->text();
        return {};
    }

    test_support::ScriptedPrompts& scripted() { return *prompts; }

    evrelle::testing::ScopedDataFolder data_folder;
};

TEST_F(EditionTest, TheInitialEditionIsMadeOnceAndSyncsOnlyTouchedChoices) {
    enum class Start { none, present };
    struct Case {
        Start start;
        bool ready;
        bool made;
    };
    // Only an absent edition together with a blocking finding leaves the window without one. An
    // edition that already exists counts as made even while the manuscript is blocked.
    const Case cases[] = {{Start::none, false, false}, {Start::none, true, true}, {Start::present, false, true},
                          {Start::present, true, true}};
    for (const Case& each : cases) {
        // Numbers the cases from 0 to 3 for the failure message: a present edition with a ready
        // book is 1 * 2 + 1 = 3.
        SCOPED_TRACE(int(each.start) * 2 + int(each.ready));
        model::ProjectRecord project = book_project();
        Json stored_edition;
        if (each.start == Start::present) {
            // The stored edition differs from the design in its font and its generated pages. That
            // way the checks below can tell which parts were copied from the design and which were
            // left alone.
            stored_edition = publishing::new_edition(project.settings["publishing"]["setup"], Json::array(), "rev-old");
            stored_edition["setup"]["font"] = "Literata";
            stored_edition["frontMatter"] = Json::array({{{"kind", "Dedication"}}});
            project.settings["publishing"]["editions"] = Json::array({stored_edition});
        }
        FormatterWindow* window = open(project);
        ASSERT_NE(window, nullptr);
        publishing::Book book;
        book.source_revision = QStringLiteral("rev-new");
        // One finding of severity "BLOCKING" is enough to make the book not ready.
        if (!each.ready) {
            publishing::Issue blocking;
            blocking.id = QStringLiteral("blocking");
            blocking.severity = QStringLiteral("BLOCKING");
            book.issues.push_back(blocking);
        }
        // The book is set by hand instead of waiting for the window's own check, so each case has
        // exactly the findings it needs.
        window->book() = book;
        // The author changed the generated pages in this window, not the design.
        window->data()["frontMatter"] = Json::array({{{"kind", "Epigraph"}}});

        EXPECT_EQ(window->ensure_initial_edition(), each.made);
        const Json& editions = window->data()["editions"];
        if (each.start == Start::none) {
            if (!each.made) {
                EXPECT_TRUE(editions.empty());
                EXPECT_EQ(window->status()->text(),
                          QStringLiteral("Review the manuscript and resolve blocking findings before continuing."));
            } else {
                ASSERT_EQ(editions.size(), 1u);
                EXPECT_EQ(editions[0]["edition_number"], 1);
                EXPECT_EQ(editions[0]["edition_name"], "First Edition");
                EXPECT_EQ(editions[0]["sourceRevision"], "rev-new");
                EXPECT_EQ(window->selected_edition(), json_text(editions[0], "id"));
                // A second visit keeps the one edition.
                EXPECT_TRUE(window->ensure_initial_edition());
                EXPECT_EQ(window->data()["editions"].size(), 1u);
            }
        } else if (!each.ready) {
            // While the manuscript is blocked the stored edition is left exactly as it was, its
            // old source revision included.
            EXPECT_EQ(editions[0], stored_edition);
        } else {
            // The design was not touched in this window, so the edition keeps its own font. The
            // generated pages were changed here, so they replace the edition's, and the source
            // revision moves to the new book.
            EXPECT_EQ(editions[0]["setup"]["font"], "Literata");
            EXPECT_EQ(editions[0]["frontMatter"], window->data()["frontMatter"]);
            EXPECT_EQ(editions[0]["sourceRevision"], "rev-new");
            EXPECT_EQ(editions[0]["edition_name"], "First Edition");
        }
        // The next case reuses the session, so this window has to be gone before another one is
        // opened.
        window->retire();
    }
}

// A design without a title or author starts from what the manuscript knows: its Title paragraph
// and the author its file named (a stored design whose author was left blank too); a designed one stays.
TEST_F(EditionTest, TheDesignTakesItsTitleSubtitleAndAuthorFromTheManuscript) {
    struct Case {
        const char* name;
        bool stored, blank_author;
        const char *title, *author;
    };
    // The three cases are a book with no design at all, a design whose title is kept while its
    // blank author is filled in, and a complete design that the manuscript must not override.
    const Case cases[] = {{"no design yet", false, false, "The Salt Road", "Mara Quill"},
                          {"a design with a blank author", true, true, "Harbour Lights", "Mara Quill"},
                          {"a designed book", true, false, "Harbour Lights", "Ada Quay"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::ProjectRecord project = book_project();
        if (!c.stored) project.settings.erase("publishing");
        // A single space counts as blank, so the author is still taken from the manifest.
        if (c.blank_author) project.settings["publishing"]["setup"]["author"] = " ";
        project.manifest["author"] = "Mara Quill";
        if (c.stored) project.settings["publishing"]["setup"]["subtitle"] = "Stored";
        // Both blocks go in at the front, so the one inserted last ends up first: the subtitle is
        // inserted here and the title after it, which leaves the title on top.
        project.blocks.insert(project.blocks.begin(),
                              testing::paragraph_block(QStringLiteral("A  Novel"), {{"style", "Subtitle"}, {"styleId", "subtitle"}}));
        project.blocks.insert(project.blocks.begin(),
                              testing::paragraph_block(QStringLiteral(" The  Salt Road "), {{"style", "Title"}, {"styleId", "title"}}));
        FormatterWindow* window = open(project);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->data()["setup"]["title"], c.title);
        EXPECT_EQ(window->data()["setup"]["author"], c.author);
        // Runs of spaces in the manuscript's text are reduced to one, so "A  Novel" becomes "A
        // Novel". A subtitle that was already stored is kept.
        EXPECT_EQ(window->data()["setup"]["subtitle"], c.stored ? "Stored" : "A Novel");
        window->retire();
    }
}

// The Ebook step uses the title and author the book already holds: a blank working design takes
// them from the stored edition or the manuscript, and an edition made without them from the design.
TEST_F(EditionTest, TheEbookStepKnowsTheTitleAndAuthorTheBookHolds) {
    struct Case {
        const char* name;
        bool edition_has_details, design_has_details, manifest_has_details;
    };
    const Case cases[] = {{"from the edition", true, false, false},
                          {"from the design", false, true, false},
                          {"from the manuscript", false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::ProjectRecord project = book_project();
        Json& setup = project.settings["publishing"]["setup"];
        if (c.edition_has_details || c.design_has_details) {
            // The edition is made while the design still has its title and author, so it copies
            // them. The next line blanks them for the second case, and the design itself is
            // blanked only afterwards. In another order the first case would have no details
            // anywhere.
            Json edition = publishing::new_edition(setup, Json::array(), "rev");
            if (!c.edition_has_details) edition["setup"]["title"] = edition["setup"]["author"] = "";
            project.settings["publishing"]["editions"] = Json::array({edition});
        }
        if (!c.design_has_details) setup["title"] = setup["author"] = "";
        // In this case there is no edition and the design is blank, so the manifest is the only
        // place left to take the details from.
        if (c.manifest_has_details) {
            project.manifest["title"] = "Harbour Lights";
            project.manifest["author"] = "Ada Quay";
        }
        FormatterWindow* window = open(project);
        ASSERT_NE(window, nullptr);
        window->book() = publishing::Book{.source_revision = "rev"};
        ASSERT_TRUE(window->ensure_initial_edition()) << window->status()->text().toStdString();
        // Whichever side had the details, the design and the edition must both have them
        // afterwards, and the edition's setup must pass validation without throwing.
        EXPECT_EQ(window->data()["setup"]["title"], "Harbour Lights");
        EXPECT_EQ(window->data()["setup"]["author"], "Ada Quay");
        const Json& edition = window->data()["editions"][0];
        EXPECT_EQ(edition["setup"]["title"], "Harbour Lights");
        EXPECT_EQ(edition["setup"]["author"], "Ada Quay");
        EXPECT_NO_THROW(publishing::validate_setup(edition["setup"]));
        window->retire();
    }

    // A design without them is refused once; once the author fills them in, the refusal gives way.
    model::ProjectRecord bare = book_project();
    // The title is still there, so the author alone is enough for a refusal.
    bare.settings["publishing"]["setup"]["author"] = "";
    FormatterWindow* window = open(bare);
    ASSERT_NE(window, nullptr);
    window->book() = publishing::Book{.source_revision = "rev"};
    EXPECT_FALSE(window->ensure_initial_edition());
    EXPECT_EQ(window->status()->text(), "Enter the book title and author name.");
    // The author types the name into Design's Book Details: the refusal goes as soon as it is true.
    QLineEdit* author = nullptr;
    // The field is found by its accessible name, as it shares its class with the other line edits
    // in the window.
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (edit->accessibleName() == QLatin1String("Author name")) author = edit;
    ASSERT_NE(author, nullptr);
    // Setting the text sends the change signal at once, so the status can be read on the next line
    // without waiting.
    author->setText(QStringLiteral("Ada"));
    EXPECT_EQ(window->status()->text(), "") << "title and author are both there now";
    author->clear();
    EXPECT_EQ(window->status()->text(), "") << "a refusal is said again by the next step that needs the details";
    author->setText(QStringLiteral("Ada Quay"));
    ASSERT_TRUE(window->ensure_initial_edition());
    EXPECT_EQ(window->status()->text(), "Edition ready with the title and author of your design.");
    window->retire();
}

TEST_F(EditionTest, CoversAreStoredUnderTheirKindAndRefusedPicturesChangeNothing) {
    FormatterWindow* window = open(book_project());
    ASSERT_NE(window, nullptr);
    // An empty book has no findings, so it does not block the first edition.
    window->book() = publishing::Book{};
    ASSERT_TRUE(window->ensure_initial_edition());

    QTemporaryDir folder;
    // Writes a file into the temporary folder and returns its path. The QFile goes out of scope on
    // return, which flushes and closes it before the window reads the picture.
    const auto file = [&](const QString& name, const QByteArray& bytes) {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    };
    QByteArray animated = testing::picture_bytes(QSize(60, 90));
    // The extra chunk marks the picture as an animated PNG. It has to stand between the header and
    // the image data: the signature takes 8 bytes and the header chunk 25, so it goes in at byte
    // 33. The explicit length 8 keeps the zero bytes, at which a plain C string would end.
    animated.insert(33, testing::png_chunk("acTL", QByteArray("\0\0\0\2\0\0\0\0", 8)));

    // The three names are used up in order, one for each press of "Choose Cover": a JPEG that is
    // accepted, an animated picture that is refused and a PNG that is accepted.
    scripted().open_names = {file("front.jpeg", testing::picture_bytes(QSize(60, 90), "JPEG")),
                             file("moving.png", animated), file("second.png", testing::picture_bytes(QSize(30, 40)))};
    find(window, "Choose Cover")->click();
    const QString first = json_text(edition(window)["cover"], "resourceReference");
    // The ending follows the kind of picture and not the chosen name, so "front.jpeg" is stored as
    // ".jpg". Without other input the alternative text is the book's title.
    EXPECT_TRUE(first.startsWith("format/covers/") && first.endsWith(".jpg")) << first.toStdString();
    EXPECT_EQ(edition(window)["cover"]["altText"], "Harbour Lights");
    // The picture itself is kept in the project under the same reference that the edition stores.
    EXPECT_TRUE(session().project().extra.contains(to_std(first)));
    EXPECT_EQ(window->status()->text().left(46), QStringLiteral("Ebook cover saved with this edition (60 × 90 p"));
    EXPECT_EQ(label_text(window, "✓ Cover"), QStringLiteral("✓ Cover selected"));

    find(window, "Choose Cover")->click();
    // A refused picture must leave the earlier cover in place; only the status line changes.
    EXPECT_EQ(json_text(edition(window)["cover"], "resourceReference"), first);
    EXPECT_EQ(window->status()->text(), QStringLiteral("Formatter could not continue: Use a still PNG or JPEG image for "
                                                       "publication."));

    find(window, "Choose Cover")->click();
    const QString second = json_text(edition(window)["cover"], "resourceReference");
    EXPECT_TRUE(second.endsWith(".png"));
    // The earlier picture stays in the manuscript.
    EXPECT_TRUE(session().project().extra.contains(to_std(first)));

    find(window, "Remove")->click();
    // Removing the cover takes the whole key out of the edition instead of leaving an empty entry.
    EXPECT_FALSE(edition(window).contains("cover"));
    EXPECT_EQ(window->status()->text(), QStringLiteral("Ebook cover removed from this edition."));
    window->retire();
}

TEST_F(EditionTest, ABookReviewBuildCommitsTheEditionAndMarksWhatLostItsSource) {
    model::ProjectRecord project = book_project();
    FormatterWindow* window = open_checked(project);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->ensure_initial_edition());
    Json& stored = edition(window);
    // No paragraph in the book has the id "gone", so the finished build must mark this flag as
    // orphaned. The override below applies to the running heads and not to a paragraph, so it
    // keeps its target.
    stored["reviewFlags"] = Json::array({publishing::review_flag(stored, "gone", 3, "Check this")});
    publishing::set_override(stored, "swapRunningHeads", true);
    // Rebuilds the list and reads the state line of its only card. If there is not exactly one
    // card the result is empty, which fails the comparison instead of reading a null pointer.
    const auto card_state = [&] {
        window->refresh_editions();
        auto* list = window->findChild<QListWidget*>(QStringLiteral("EditionList"));
        auto* card = list && list->count() == 1 ? dynamic_cast<EditionCard*>(list->itemWidget(list->item(0))) : nullptr;
        return card ? card->state->text() : QString();
    };
    EXPECT_EQ(card_state(), QStringLiteral("Ready to preview"));

    // Entering the step starts the build. The new status, the source revision and the orphan marks
    // are all read after the build has ended, because that is when the edition is updated.
    window->navigate_step(6);
    ASSERT_TRUE(built(window));
    EXPECT_EQ(window->current_step(), 6);
    EXPECT_EQ(edition(window)["status"], "preview_ready");
    EXPECT_EQ(edition(window)["sourceRevision"], to_std(window->book()->source_revision));
    EXPECT_EQ(edition(window)["reviewFlags"][0]["orphaned"], true);
    EXPECT_EQ(edition(window)["overrides"][0]["orphaned"], false);
    EXPECT_EQ(window->status()->text(),
              QStringLiteral("Complete book review ready. Turn through the facing pages, then continue to Export."));

    // Without a cover the step opens on the opening spread.
    QCoreApplication::processEvents();
    const int pages = int(jobs(window).rendering->pages().size());
    EXPECT_EQ(label_text(window, "Page 1 of"), QStringLiteral("Page 1 of %1").arg(pages));
    // The opening has nothing before it, and without a cover there is nothing to view, so both
    // buttons are off.
    EXPECT_FALSE(find(window, "‹ Previous spread")->isEnabled());
    EXPECT_FALSE(find(window, "View cover")->isEnabled());
    find(window, "Next spread ›")->click();
    EXPECT_EQ(label_text(window, "Pages 2"), QStringLiteral("Pages 2–3 of %1").arg(pages));

    // The card's state line: the finished build outranks the stored status; a changed
    // manuscript outranks everything.
    EXPECT_EQ(card_state(), QStringLiteral("✓ Book review ready · %1 pages").arg(pages));
    // Typing moves the manuscript past the revision that was built. The card learns of it only
    // after the window has caught up, so its state is polled.
    type(session(), QStringLiteral("x"));
    session().window().refresh_now();
    EXPECT_TRUE(QTest::qWaitFor([&] { return card_state() == QStringLiteral("Check manuscript again"); }, evrelle::testing::scaled(5000)))
        << card_state().toStdString();
    window->retire();
}

TEST_F(EditionTest, SaveBookDesignStoresTheChoicesOnlyOnceTheirBuildFinishes) {
    FormatterWindow* window = open_checked(book_project());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->ensure_initial_edition());
    window->navigate_step(2);
    // A copy, not a reference, or the comparison after the click would compare the edition with
    // itself.
    const Json before = edition(window);
    QPushButton* save = find(window, "Save Book Design");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    save->click();
    // The click only starts a build. The edition stays as it was while the build runs, so a build
    // that failed would not leave a half-saved design behind.
    ASSERT_TRUE(jobs(window).builder);
    EXPECT_EQ(edition(window), before);
    ASSERT_TRUE(built(window));
    EXPECT_EQ(window->current_step(), 6);
    EXPECT_EQ(edition(window)["status"], "preview_ready");
    // Once the build has finished, the edition's setup equals the design, and the window has moved
    // on to step 6 by itself.
    EXPECT_EQ(edition(window)["setup"], window->data()["setup"]);
    window->retire();
}

TEST_F(EditionTest, PageReviewFlagsKeepTheirPageAndOverridesFollowTheirRules) {
    FormatterWindow* window = open_checked(book_project(4));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(at_export(window));
    EXPECT_TRUE(find(window, "Export Print PDF…")->isEnabled());

    // Page forward to the first body paragraph.
    QComboBox* locations = nullptr;
    // The window has several combo boxes, so this one is picked by the name a screen reader would
    // speak.
    for (QComboBox* each : window->findChildren<QComboBox*>())
        if (each->accessibleName() == QStringLiteral("Source paragraph on this page")) locations = each;
    ASSERT_NE(locations, nullptr);
    int page = 1;
    // Gives the first row whose source is body text, or -1 if the page has none. The second entry
    // of a row's data is the paragraph's kind, and value(1) yields an empty string when the entry
    // is absent.
    const auto body_row = [&] {
        for (int row = 0; row < locations->count(); ++row)
            if (locations->itemData(row).toStringList().value(1) == QStringLiteral("BodyParagraph")) return row;
        return -1;
    };
    // The page counter moves with each press, so it ends as the number of the page on show, which
    // the flag must record later. The limit of 40 stops the loop if no body text turns up.
    for (; body_row() < 0 && page < 40; ++page) find(window, "›")->click();
    ASSERT_GE(body_row(), 0);
    locations->setCurrentIndex(body_row());
    // The script fills in the note with spaces around it, to show that the stored note is trimmed.
    scripted().steps["Flag publishing location"] = [](QDialog& dialog) {
        static_cast<QInputDialog&>(dialog).setTextValue(QStringLiteral("  Tighten this  "));
        return int(QDialog::Accepted);
    };
    find(window, "Flag Location")->click();
    ASSERT_EQ(edition(window)["reviewFlags"].size(), 1u);
    EXPECT_EQ(edition(window)["reviewFlags"][0]["page"], page);
    EXPECT_EQ(edition(window)["reviewFlags"][0]["note"], "Tighten this");
    // A blank note stores nothing.
    scripted().steps["Flag publishing location"] = [](QDialog& dialog) {
        static_cast<QInputDialog&>(dialog).setTextValue(QStringLiteral("   "));
        return int(QDialog::Accepted);
    };
    find(window, "Flag Location")->click();
    EXPECT_EQ(edition(window)["reviewFlags"].size(), 1u);

    // Swapping twice leaves one record, false; only a repaint.
    find(window, "Swap Running Heads")->click();
    find(window, "Swap Running Heads")->click();
    ASSERT_EQ(edition(window)["overrides"].size(), 1u);
    EXPECT_EQ(edition(window)["overrides"][0]["value"], false);
    EXPECT_FALSE(jobs(window).builder);
    // The finished pages have their own edition data, and the override has to reach it too, or a
    // repaint would still use the old heads.
    EXPECT_EQ(json_text(jobs(window).rendering->edition()["overrides"][0], "kind"), "swapRunningHeads");

    // Restoring a paragraph without an indent override changes nothing and still rebuilds.
    const Json overrides = edition(window)["overrides"];
    locations->setCurrentIndex(body_row());
    find(window, "Restore Paragraph Default")->click();
    // Unlike the swap of running heads, this command starts a new build even when there was no
    // override to remove.
    EXPECT_TRUE(jobs(window).builder);
    ASSERT_TRUE(built(window));
    EXPECT_EQ(edition(window)["overrides"].size(), overrides.size());
    // The new build must not renumber the flag: it still names the page on which the author set
    // it.
    EXPECT_EQ(edition(window)["reviewFlags"][0]["page"], page);
    window->retire();
}

TEST_F(EditionTest, AnEditClosesARunningPdfAndRefusesAStaleEpub) {
    // Long enough that the export takes more than one step.
    FormatterWindow* window = open_checked(book_project(30));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(at_export(window));

    QTemporaryDir folder;
    const QString target = folder.filePath("interior.pdf");
    {
        // An older file already stands at the target, so the test can show that an export which is
        // broken off does not destroy it. The braces close the file before the export begins.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old interior");
    }
    // The chosen name has no suffix. The export adds ".pdf", and that makes the existing file its
    // target.
    scripted().save_names = {folder.filePath("interior")};
    find(window, "Export Print PDF…")->click();
    ASSERT_TRUE(jobs(window).exporter);
    // One step, however fast the machine: the export is under way, not done.
    ASSERT_FALSE(jobs(window).exporter->tick(0));
    type(session(), QStringLiteral("x"));
    // Checked directly after typing and without a wait: the edit itself ends the export, before
    // any timer has run.
    EXPECT_FALSE(jobs(window).exporter);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the old interior"));
    // Besides the old text, the folder must hold no other file, so a partly written copy would be
    // found here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"interior.pdf"});

    // The book is still the checked one until the window's pass, but the manuscript moved on.
    scripted().save_names = {folder.filePath("book.epub")};
    find(window, "Export EPUB…")->click();
    EXPECT_EQ(window->status()->text(), QStringLiteral("Manuscript changed. Run manuscript review again before exporting."));
    // The refusal sends the author back to step 1, where the manuscript is checked, and no EPUB
    // job is started.
    EXPECT_EQ(window->current_step(), 1);
    EXPECT_FALSE(jobs(window).epub_future);
    EXPECT_FALSE(QFile::exists(folder.filePath("book.epub")));
    window->retire();
}

TEST_F(EditionTest, AFinishedPdfSaysWhereItWent) {
    FormatterWindow* window = open_checked(book_project());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(at_export(window));
    QTemporaryDir folder;
    scripted().save_names = {folder.filePath("interior")};
    find(window, "Export Print PDF…")->click();
    // An exporter that is gone means only that the job ended, so the file and the status line are
    // checked separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs(window).exporter; }, evrelle::testing::scaled(60000)));
    EXPECT_TRUE(QFile::exists(folder.filePath("interior.pdf")));
    // The status shows the path with the platform's own separators, so the expected text is
    // converted in the same way.
    EXPECT_EQ(window->status()->text(), QStringLiteral("Complete interior PDF saved. It is at ") +
                                            QDir::toNativeSeparators(folder.filePath("interior.pdf")) + '.');
    window->retire();
}

// With "Fit Page" ticked the Export preview shows the whole page whenever its room changes.
TEST_F(EditionTest, TheExportPreviewFitsItsPageToTheRoomItHas) {
    FormatterWindow* window = open_checked(book_project());
    ASSERT_NE(window, nullptr);
    // The window is given a size and shown because the fit depends on the real size of the
    // viewport.
    window->resize(1250, 800);
    window->show();
    ASSERT_TRUE(at_export(window));
    ASSERT_TRUE(find<QCheckBox>(window, "Fit Page")->isChecked());
    QScrollArea* scroll = nullptr;
    // The window holds more than one page canvas. The Export preview is the one that is visible
    // and shows single pages; the one for Book Review shows facing pages.
    for (QScrollArea* each : window->findChildren<QScrollArea*>())
        if (auto* canvas = dynamic_cast<PageCanvas*>(each->widget()); canvas && canvas->isVisible() && !canvas->facing)
            scroll = each;
    ASSERT_NE(scroll, nullptr);
    // True when the page fits in both directions, so neither scroll bar is needed.
    const auto fits = [&] {
        const QWidget* page = scroll->widget();
        return page->width() <= scroll->viewport()->width() && page->height() <= scroll->viewport()->height();
    };
    ASSERT_TRUE(QTest::qWaitFor(fits, evrelle::testing::scaled(5000)));
    // Smaller room, as when the window is laid out again: fitted to the new room, not the old.
    scroll->resize(scroll->width() - 120, scroll->height() - 160);
    EXPECT_TRUE(fits()) << scroll->widget()->width() << "×" << scroll->widget()->height() << " in "
                        << scroll->viewport()->width() << "×" << scroll->viewport()->height();
    window->retire();
}

TEST_F(EditionTest, ASecondEpubExportWhileOneRunsIsIgnored) {
    FormatterWindow* window = open_checked(book_project());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->ensure_initial_edition());
    ASSERT_TRUE(at_export(window));

    // The storage worker is busy, so the first export waits in line.
    QPromise<void> gate;
    gate.start();
    QFuture<void> opened = gate.future();
    session().io().submit([opened]() mutable { opened.waitForFinished(); });
    QTemporaryDir folder;
    // A second name is ready although it should not be used. If the second press did ask for a
    // file, it would get one and "second.epub" would appear.
    scripted().save_names = {folder.filePath("first"), folder.filePath("second.epub")};
    find(window, "Export EPUB…")->click();
    ASSERT_TRUE(jobs(window).epub_future);
    // A copy of the handle, because the window drops its own when the export is done and the test
    // still asks afterwards whether this one finished.
    const QFuture<void> first = *jobs(window).epub_future;
    find(window, "Export EPUB…")->click();
    // Only one file name was asked for, so the second press was ignored before it reached the
    // dialog.
    ASSERT_EQ(scripted().suggested.size(), 1);
    // An unsaved manuscript's export is proposed under the book's title in the folder last used.
    EXPECT_TRUE(scripted().suggested.front().endsWith(QStringLiteral(".epub")));
    // ".epub" alone has 5 characters, so a longer proposal has a name or folder in front of the
    // suffix.
    EXPECT_GT(scripted().suggested.front().size(), 5);
    gate.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs(window).epub_future; }, evrelle::testing::scaled(60000)));
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(window->status()->text(),
              QStringLiteral("Reflowable EPUB saved. Review it in your target reader before publishing. It is at ") +
                  QDir::toNativeSeparators(folder.filePath("first.epub")) + '.')
        << "the author learns where the file went";
    EXPECT_TRUE(QFile::exists(folder.filePath("first.epub")));
    EXPECT_FALSE(QFile::exists(folder.filePath("second.epub")));
    window->retire();
}

// ---- Prepare Manuscript ----

struct PrepareView {
    int rows = 0;
    QString first_passage;
    QString count_line;
    bool apply_enabled = false;
};

// Copies what the dialog shows into plain values, since the tests compare them after the dialog
// has closed. A widget that is not found leaves its default, so an absent button reads as
// disabled.
PrepareView read_prepare(QDialog& dialog) {
    PrepareView view;
    if (auto* table = dialog.findChild<QTreeWidget*>()) {
        view.rows = table->topLevelItemCount();
        if (view.rows) view.first_passage = table->topLevelItem(0)->text(0);
    }
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral(" body paragraphs can also be standardized"))) view.count_line = label->text();
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Apply to Manuscript…")) view.apply_enabled = button->isEnabled();
    return view;
}

// Gives null when the dialog has no such button.
QPushButton* apply_button(QDialog& dialog) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Apply to Manuscript…")) return button;
    return nullptr;
}

// On a long book the check reads the manuscript's changes over several turns of the event loop,
// saying so meanwhile, and reviews the text as it was when the check was asked for.
TEST_F(EditionTest, ALongBookIsReadInStepsBeforeItsCheck) {
    std::vector<std::string> lines{"# Chapter 1"};
    // With the heading the document has 2401 blocks, numbered from 0, so blocks 1 to 2400 are body
    // text.
    for (int paragraph = 0; paragraph < 2400; ++paragraph) lines.push_back("Body paragraph " + std::to_string(paragraph) + ".");
    model::ProjectRecord project = testing::line_manuscript(lines);
    project.manifest["projectId"] = to_std(uid());
    FormatterWindow* window = open_checked(project);
    ASSERT_NE(window, nullptr);
    // Every fourth paragraph is edited, starting with block 1: blocks 1, 5, 9 and so on up to
    // 2397, which makes (2397 - 1) / 4 + 1 = 600 edits, the number expected at the end.
    QTextDocument& document = *session().editor()->core().document();
    for (int number = 1; number < document.blockCount(); number += 4)
        QTextCursor(document.findBlockByNumber(number)).insertText(QStringLiteral("Edited "));
    EditionHost& host = *window;
    // The call returns while the check is still pending, which shows that the reading is spread
    // over later turns of the event loop.
    host.run_preflight();
    EXPECT_TRUE(host.preflight_pending());
    EXPECT_EQ(window->status()->text(), QStringLiteral("Reviewing the full manuscript…"));
    // The first check already gave the window a book, so the wait also asks that no check is
    // pending any more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->book().has_value() && !host.preflight_pending(); },
                                evrelle::testing::scaled(60000)));
    int edited = 0;
    for (const publishing::Section& section : window->book()->sections)
        for (const publishing::Element& element : section.elements) edited += element.text.startsWith(QStringLiteral("Edited "));
    // Fewer than 600 would mean that the check read some paragraphs from before the edits.
    EXPECT_EQ(edited, 600);
    window->retire();
}

TEST_F(EditionTest, PrepareManuscriptPreviewsAtMostEightPassagesAndAppliesAsOneUndo) {
    // The first passage mixes double spaces, a tab and a long run of letters, to test how the
    // preview shortens text. With the nine plain paragraphs below there are 10 body paragraphs,
    // more than the preview lists.
    std::vector<std::string> lines{"# Chapter 1", "A  first\tpassage   that runs on " + std::string(120, 'w')};
    for (int paragraph = 0; paragraph < 9; ++paragraph) lines.push_back("Another body paragraph of the chapter.");
    model::ProjectRecord project = testing::line_manuscript(lines);
    project.manifest["projectId"] = to_std(uid());
    // A letter set in a contrasting font keeps it.
    project.blocks[2]["runs"][0]["font"] = "Caveat";
    project.blocks[2]["runs"][0]["size"] = 15.0;
    FormatterWindow* window = open_checked(project);
    ASSERT_NE(window, nullptr);
    const model::ProjectRecord before = session().snapshot();

    // The preview, then Cancel: nothing changes and no review runs.
    PrepareView seen;
    scripted().steps["Prepare manuscript for formatting"] = [&](QDialog& dialog) {
        seen = read_prepare(dialog);
        return int(QDialog::Rejected);
    };
    window->prepare_manuscript();
    // Ten paragraphs would change but only 8 are listed; the count line still names all 10.
    EXPECT_EQ(seen.rows, 8);
    // White space is reduced to single spaces before the text is cut at 90 characters: "A first
    // passage that runs on " takes 29 and leaves room for 61 of the 120 letters.
    EXPECT_EQ(seen.first_passage, QStringLiteral("A first passage that runs on ") + QString(61, 'w'));
    EXPECT_TRUE(seen.count_line.startsWith(QStringLiteral("10 body paragraphs")));
    EXPECT_TRUE(seen.apply_enabled);

    // No keeps the dialog open and the manuscript as it was.
    int result = -1;
    scripted().answers = {QMessageBox::No};
    scripted().steps["Prepare manuscript for formatting"] = [&](QDialog& dialog) {
        // The click asks for confirmation and returns after the scripted answer, so the dialog's
        // result can be read on the next line. The step returns Rejected in any case and so ends
        // the dialog after a No.
        apply_button(dialog)->click();
        result = dialog.result();
        return int(QDialog::Rejected);
    };
    window->prepare_manuscript();
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_EQ(session().snapshot().record().blocks, before.blocks);

    // Yes applies, closes the dialog as accepted and reruns the review.
    scripted().answers = {QMessageBox::Yes};
    // The scripted step from the No run is still in place; only the answer differs, so the change
    // in the result comes from the answer alone.
    window->prepare_manuscript();
    EXPECT_EQ(result, int(QDialog::Accepted)) << scripted().texts().join("|").toStdString();
    // Only the first 31 characters are compared, which covers the number of paragraphs and leaves
    // out the rest of the message.
    EXPECT_EQ(window->status()->text().left(31), QStringLiteral("Standardized 10 body paragraphs"));
    const model::ProjectRecord applied = session().snapshot();
    EXPECT_EQ(applied.blocks[2]["runs"][0]["font"], "Caveat");
    EXPECT_EQ(applied.blocks[2]["runs"][0]["size"], 12.0);
    EXPECT_EQ(applied.blocks[3]["paragraph"]["firstLine"], 432);
    // The review it reruns still says what was done.
    EditionHost& host = *window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.preflight_pending(); }, evrelle::testing::scaled(60000)));
    EXPECT_TRUE(window->status()->text().startsWith(QStringLiteral("Standardized 10 body paragraphs"))) << window->status()->text().toStdString();

    // A single undo has to bring back the whole manuscript, so the change to 10 paragraphs must
    // have been made as one edit.
    session().editor()->core().document()->undo();
    const model::ProjectRecord undone = session().snapshot();
    // Paragraph settings and runs are compared block by block, so a failure names the block that
    // was not restored.
    for (size_t index = 0; index < before.blocks.size(); ++index) {
        EXPECT_EQ(undone.blocks[index]["paragraph"], before.blocks[index]["paragraph"]) << index;
        EXPECT_EQ(undone.blocks[index]["runs"], before.blocks[index]["runs"]) << index;
    }

    // A read-only session may look but not apply.
    session().editor()->core().set_read_only(true);
    scripted().steps["Prepare manuscript for formatting"] = [&](QDialog& dialog) {
        seen = read_prepare(dialog);
        return int(QDialog::Rejected);
    };
    // On a slow machine the apply shows its progress and lets the check it started run into the
    // undo, which drops that check's result; check again once it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.preflight_pending(); }, evrelle::testing::scaled(60000)));
    host.run_preflight();
    // Preparing works on the checked book, so the check must have ended and left one before the
    // dialog is opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->book().has_value() && !host.preflight_pending(); }, evrelle::testing::scaled(60000)));
    window->prepare_manuscript();
    EXPECT_FALSE(seen.apply_enabled);
    window->retire();
}

}  // namespace
}  // namespace evrelle::format_workspace
