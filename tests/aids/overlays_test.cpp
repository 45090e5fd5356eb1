/*
 * Drives the analysis overlays, the crutch-word highlighter and the paragraph sampler through a
 * shown paged editor, and checks what they find and paint. The usual path is to open a small
 * manuscript, build the overlays with chosen delays, enable layers, and then wait for the worker's
 * result or collect it by hand. Hits that are kept appear as named layers behind the editor's
 * overlay view, where the tests read them back as cursors and colours. Visible ranges and pixels
 * depend on finished layout, so text is opened, paginated and its events processed before either
 * is asked for.
 */
#include "aids_window_fixture.h"
#include "editor/core/editing_core.h"

#include "aids/aids_plugins.h"
#include "aids/analysis_overlays.h"
#include "aids/crutch_assistant.h"
#include "aids/overlay_layers.h"
#include "aids/paragraph_data.h"
#include "common/registry.h"
#include "editor/core/typing_commands.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "fixtures/paragraph_records.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/mapping/prose_text.h"
#include "common/code_font.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/test_support.h"
#include "editor/overlay_view.h"
#include "support/paint_counter.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

namespace evrelle::aids {
namespace {

using evrelle::testing::wait_until;

// Gives each test its own registry, editor and temporary settings folder, so no enabled layer or
// ignored hit can pass from one test to the next. The overlays are not built here, because tests
// differ in the delays they need and in whether the text is opened before them.
class OverlaysTest : public ::testing::Test {
protected:
    // The order matters: the fonts come first because line breaks and page breaks follow from
    // them, and the registry is filled before the editor is constructed with it. The fixed size
    // and show() give the editor a real visible range and real paint events.
    void SetUp() override {
        evrelle::testing::ensure_bundled_fonts();
        install(registry);
        editor = std::make_unique<editor::PagedEditor>(nullptr, registry);
        editor->resize(1000, 800);
        editor->show();
    }
    // Destroys the editor, and with it the overlays it parents, while the registry and the
    // settings folder still exist. The overlays pointer dangles from here on.
    void TearDown() override { editor.reset(); }

    // Builds the overlays on the current editor and leaves ownership to it. The settings come from
    // a factory that opens a new QSettings on the same file at each call; it captures the path by
    // value, as the local is gone by the time later calls run.
    AnalysisOverlays& make(const AnalysisTimings& timings = {}) {
        const QString path = settings.filePath("settings.ini");
        overlays = new AnalysisOverlays(
            *editor, [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); }, timings);
        return *overlays;
    }
    // Loads a project and brings layout and pending events up to date before returning, so that
    // callers can ask for positions, rectangles and visible ranges straight away. It may be called
    // repeatedly in one test to replace the text.
    void open(const model::ProjectRecord& project) {
        editor->set_project(project);
        editor->core().repaginate();
        QApplication::processEvents();
    }
    // The cast is unchecked: it relies on install() having registered OverlayLayers as the
    // editor's overlays.
    OverlayLayers& layers() { return static_cast<OverlayLayers&>(*editor->overlay_view().overlays()); }
    QString text_of(const QTextCursor& cursor) const { return cursor.selectedText(); }

    QTemporaryDir settings;
    Registry registry;
    std::unique_ptr<editor::PagedEditor> editor;
    AnalysisOverlays* overlays = nullptr;  // a child of the editor
};

// The sentence holds "quietly", which the adverbs layer does report when it is on, so an empty
// result here comes from the layers being off and not from text without matches.
TEST_F(OverlaysTest, NothingIsAnalysedWithEveryLayerOff) {
    open(evrelle::testing::manuscript_of({"She smiled quietly and was taken away."}));
    // All four delays together are shorter than the wait of 80 after the edit, so a submission set
    // off by the keystroke would have shown itself by then.
    AnalysisOverlays& analysis = make({20, 20, 10, 10});
    const long long before = analysis.epoch();
    editor->core().typing().insert_typing_text("x");
    QTest::qWait(80);
    // The epoch moves on with the edit even though no layer is on; only the timer and the job stay
    // idle.
    EXPECT_GT(analysis.epoch(), before);
    EXPECT_FALSE(analysis.submit_timer().isActive());
    EXPECT_FALSE(analysis.job_pending());
    EXPECT_TRUE(editor->overlay_view().overlays()->selections().isEmpty());
    EXPECT_TRUE(analysis_overlays(*editor) == &analysis);
}

TEST_F(OverlaysTest, AnAdverbIsPaintedAndClearedAtOnce) {
    open(evrelle::testing::manuscript_of({"She smiled quietly."}));
    AnalysisOverlays& analysis = make({20, 20, 10, 10});
    // Enabling a layer is enough to start an analysis: nothing here calls submit() or edits the
    // text.
    analysis.set_enabled("adverbs", true);
    ASSERT_TRUE(wait_until([&] { return !analysis.hits().empty(); }));
    const editor::Selections painted = layers().layer("adverbs");
    // An assertion and not an expectation, since the lines below index the first selection.
    ASSERT_EQ(painted.size(), 1);
    EXPECT_EQ(text_of(painted[0].cursor), "quietly");
    EXPECT_EQ(painted[0].format.background().color(), QColor("#4f86a5"));
    // The editor gives background-only highlights their readable text colour.
    EXPECT_FALSE(painted[0].format.hasProperty(QTextFormat::ForegroundBrush));

    // No events are processed between this call and the checks, so the layer and both hit lists
    // must be emptied within the call itself, without waiting for another job.
    analysis.set_enabled("adverbs", false);
    EXPECT_TRUE(layers().layer("adverbs").isEmpty());
    EXPECT_TRUE(analysis.hits().empty());
    EXPECT_TRUE(analysis.raw_hits().empty());
}

// A layer computed again after an edit that only moved its text asks for no repaint of its own;
// a layer that shows something new does.
TEST_F(OverlaysTest, ALayerSetAgainAsItWasPaintsNothing) {
    open(evrelle::testing::manuscript_of({"She smiled quietly at the sea."}));
    evrelle::testing::PaintCounter paints;
    editor->viewport()->installEventFilter(&paints);
    // Builds a one-selection layer from document positions, with the end exclusive. In this
    // sentence 11 to 18 is "quietly" and 0 to 3 is "She".
    auto highlight = [&](int from, int to) {
        QTextCursor cursor(editor->core().document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setBackground(QColor("#4f86a5"));
        return editor::Selections{{cursor, format}};
    };
    struct Step {
        const char* what;
        std::function<void()> set;
        bool paints;
    };
    // The steps build on each other, as each is compared with what the one before left in place.
    // The third also sets "filters" to empty, which it already was, so neither of its layers
    // changes.
    const Step steps[] = {
        {"a new highlight", [&] { layers().set("adverbs", highlight(11, 18)); }, true},
        {"the same one again", [&] { layers().set("adverbs", highlight(11, 18)); }, false},
        {"the same in several layers", [&] { layers().set_many({{"adverbs", highlight(11, 18)}, {"filters", {}}}); }, false},
        {"another place", [&] { layers().set("adverbs", highlight(0, 3)); }, true},
        {"cleared", [&] { layers().set("adverbs", {}); }, true},
    };
    for (const Step& step : steps) {
        // Paints still pending from opening the text or from the previous step are delivered
        // before the count is zeroed; otherwise they would be charged to this step.
        QApplication::processEvents();
        paints.count = 0;
        step.set();
        QApplication::processEvents();
        // Only whether a paint happened is compared, because Qt may merge several update requests
        // into one paint event.
        EXPECT_EQ(paints.count > 0, step.paints) << step.what;
    }
    editor->viewport()->removeEventFilter(&paints);
}

// Keystrokes repaint their paragraph's changed lines with the highlights drawn in the same pass as
// the lines: highlights before, in and after the edited paragraph stay on their words, and the screen
// shows what a paint of the whole view shows, light and dark readable text and a highlight over line
// ends, also once the typed word wraps and moves the words after it.
TEST_F(OverlaysTest, AKeystrokeRepaintsItsHighlightedParagraphAsAWholePaintWould) {
    QStringList paragraphs;
    // Five similar paragraphs leave highlighted neighbours on both sides of number 2, the one that
    // is typed into.
    for (int i = 0; i < 5; ++i)
        paragraphs << QStringLiteral("Paragraph %1 began slowly, and the quiet road wound on past the old mill and the "
                                     "river, where the boats waited patiently for a wind that never came that summer.")
                          .arg(i);
    open(evrelle::testing::manuscript_of(paragraphs));
    editor->clearFocus();  // no blinking caret between the screenshots
    QApplication::processEvents();
    const QTextDocument& document = *editor->core().document();
    // Selects the first occurrence of a text in a paragraph, looking it up in the text as it
    // stands at the call. The text must be present: indexOf gives -1 otherwise, and the selection
    // would begin before the block.
    auto word = [&](int paragraph, const QString& text) {
        const QTextBlock block = document.findBlockByNumber(paragraph);
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + int(block.text().indexOf(text)));
        cursor.setPosition(cursor.position() + int(text.size()), QTextCursor::KeepAnchor);
        return cursor;
    };
    auto highlight = [](const QTextCursor& cursor, const char* layer) {
        QTextCharFormat format;
        format.setBackground(layer_color(QString::fromLatin1(layer)));
        return QAbstractTextDocumentLayout::Selection{cursor, format};
    };
    // Long enough to run over line ends, so one selection is painted in pieces on several lines.
    const QString across = QStringLiteral("wound on past the old mill and the river, where the boats waited");
    // The order inside "adverbs" is relied on at the end of the test, where index 2 has to be the
    // "patiently" of the edited paragraph.
    layers().set_many({{"adverbs", {highlight(word(1, "slowly"), "adverbs"), highlight(word(2, "slowly"), "adverbs"),
                                    highlight(word(2, "patiently"), "adverbs"), highlight(word(3, "patiently"), "adverbs")}},
                       {"passive", {highlight(word(2, across), "passive"), highlight(word(3, "quiet"), "passive")}}});
    QApplication::processEvents();

    const QWidget& viewport = *editor->viewport();
    // Reads the pixels already on the screen. Rendering the widget anew with QWidget::grab() would
    // paint everything again and hide a highlight that the partial repaint had missed.
    const auto on_screen = [&] {
        return editor->screen()->grabWindow(editor->winId(), viewport.x(), viewport.y(), viewport.width(), viewport.height()).toImage();
    };
    // Typed at the end of the first line's last word: it grows until it wraps, and moves a word of
    // each line below it on.
    const QTextBlock typed = document.findBlockByNumber(2);
    // The length of a line includes the space it breaks at, so one less is the place right behind
    // its last word. A line "ab cd " has length 6, and the caret goes to offset 5, after the "d".
    const int first_line = typed.layout()->lineAt(0).textLength();
    editor->core().cursor().setPosition(typed.position() + first_line - 1);
    // The cursor was moved directly, so the core is told of it. The events are then processed
    // before the paint filter goes in, which keeps the paints of the caret's move out of the
    // record.
    editor->core().cursor_updated();
    QApplication::processEvents();
    evrelle::testing::PaintRegions paints;
    editor->viewport()->installEventFilter(&paints);
    for (int key = 0; key < 12; ++key) {
        // Each round records only the paints of its own keystroke. The forced repaint further down
        // is recorded too, but it comes after the check on the first region and is cleared here in
        // the next round.
        paints.seen.clear();
        editor->core().typing().insert_typing_text(QStringLiteral("x"));
        QApplication::processEvents();
        ASSERT_FALSE(paints.seen.empty());
        EXPECT_LT(paints.seen.front().height(), viewport.height() / 2) << "only the paragraph is painted";
        const QImage shown = on_screen();
        // repaint() paints at once, where update() would only queue it, so the second screenshot
        // is sure to show the full paint.
        editor->viewport()->repaint();
        EXPECT_EQ(shown, on_screen()) << "keystroke " << key;
    }
    editor->viewport()->removeEventFilter(&paints);
    // When the grown word no longer fits, it leaves the first line, which then holds fewer
    // characters than at the start. Without this check the keystrokes might never have tested a
    // wrap.
    EXPECT_LT(typed.layout()->lineAt(0).textLength(), first_line) << "the typed word wrapped";

    const editor::Selections adverbs = layers().layer("adverbs");
    ASSERT_EQ(adverbs.size(), 4);
    for (const auto& selection : adverbs) EXPECT_TRUE(text_of(selection.cursor) == "slowly" || text_of(selection.cursor) == "patiently");
    const QString passive = text_of(layers().layer("passive")[0].cursor);
    EXPECT_TRUE(passive.startsWith(QStringLiteral("wound")) && passive.endsWith(QStringLiteral("waited"))) << passive.toStdString();
    // word() searches the edited text again, so this compares the cursor that moved along with the
    // typing with the place where the word now stands.
    EXPECT_EQ(adverbs[2].cursor.selectionStart(), word(2, "patiently").selectionStart());
}

// Plays through the life of a job by hand: submit, defer while busy, drop a result that is out of
// date, then accept a fresh one.
TEST_F(OverlaysTest, AStaleResultIsDropped) {
    open(evrelle::testing::manuscript_of({"She smiled quietly."}));
    // The delays are far longer than the test runs, so no timer fires by itself and every submit()
    // and collect() that counts is one written below.
    AnalysisOverlays& analysis = make({3600000, 3600000, 3600000, 3600000});
    analysis.set_enabled("adverbs", true);
    analysis.submit();
    ASSERT_TRUE(analysis.job_pending());
    // A busy worker defers the next submission instead of starting a second job.
    analysis.submit();
    EXPECT_TRUE(analysis.submit_timer().isActive());
    // Gives the worker time to finish. Its result stays uncollected, so the change that follows
    // arrives between the end of the job and its collection.
    QTest::qWait(200);
    analysis.schedule();  // a change after the job started
    analysis.collect();
    // Dropping the result still ends the job. If it stayed pending, the next submit() would be
    // deferred again and the last check could not pass.
    EXPECT_FALSE(analysis.job_pending());
    EXPECT_TRUE(analysis.raw_hits().empty());
    EXPECT_TRUE(layers().layer("adverbs").isEmpty());

    analysis.submit();
    QTest::qWait(200);
    analysis.collect();
    EXPECT_EQ(analysis.hits().size(), 1u);
}

TEST_F(OverlaysTest, SamplesNeverCutASurrogatePair) {
    const QString emoji = QStringLiteral("\U0001F600");
    // The heading puts the tested paragraph at a position above zero, so mixing up document
    // positions with offsets in the block would show.
    open(evrelle::testing::manuscript_of({"Heading", emoji + "ab" + emoji}));
    const QTextBlock block = editor->core().document()->findBlockByNumber(1);
    const int begin = block.position();
    // The emoji takes two UTF-16 units, so the text has six: the pair at 0 and 1, "a" at 2, "b" at
    // 3 and the pair at 4 and 5. A start at 1 moves forward to 2 and an end at 5 moves back to 4,
    // so a cut pair is left out whole. The last case has its end before its start and gives an
    // empty sample, marked as truncated.
    const std::vector<std::tuple<std::optional<int>, std::optional<int>, QString, bool>> cases{
        {std::nullopt, std::nullopt, emoji + "ab" + emoji, false},
        {begin + 1, std::nullopt, "ab" + emoji, true},   // starts inside the first pair
        {begin, begin + 5, emoji + "ab", true},          // ends inside the last pair
        {begin + 1, begin + 3, "a", true},
        {begin + 4, begin + 2, "", true},
    };
    for (const auto& [start, end, text, truncated] : cases) {
        const ParagraphSample sample = paragraph_data(block, start, end);
        EXPECT_EQ(sample.text, text);
        EXPECT_EQ(sample.truncated, truncated);
        EXPECT_TRUE(sample.body);
        EXPECT_EQ(sample.kind, "paragraph");
    }
    // The sample reports the start it really used and not the one requested. Hits found in its
    // text could not be placed in the document otherwise.
    EXPECT_EQ(paragraph_data(block, begin + 1).start, begin + 2);
}

TEST_F(OverlaysTest, OnlyHitsTouchingTheVisibleRangeStay) {
    QStringList paragraphs;
    // Enough paragraphs to reach well beyond the view, each with one "quietly", so hits exist both
    // inside and outside the visible range.
    for (int i = 0; i < 120; ++i) paragraphs << QStringLiteral("Paragraph %1 ended quietly after a long and winding day of work.").arg(i);
    open(evrelle::testing::manuscript_of(paragraphs));
    AnalysisOverlays& analysis = make({20, 20, 10, 10});
    analysis.set_enabled("adverbs", true);
    ASSERT_TRUE(wait_until([&] { return !analysis.hits().empty(); }));
    const auto [low, high] = analysis.visible_range();
    // The sample reaches past the visible range to give the analysis context. Analysing it
    // directly therefore finds more hits than the overlays keep.
    EXPECT_LT(analysis.raw_hits().size(), analyze(analysis.sample(), {"adverbs"}).size());
    // Both bounds are strict because ends are exclusive: a hit from 90 to 97 does not touch a
    // range that begins at 97, while one from 90 to 98 does.
    for (const AnalysisHit& hit : analysis.raw_hits()) {
        EXPECT_GT(hit.end, low);
        EXPECT_LT(hit.start, high);
    }
}

// The hits kept for the pages on screen, from the analysis of their text and its context only,
// are exactly those the analysis of the whole book finds there.
TEST_F(OverlaysTest, HitsOfThePaintedPagesAreTheWholeBooksThere) {
    open(evrelle::testing::generate_manuscript({.chapters = 2, .words = 9000, .speech = true}));
    // Scrolls to the middle before the overlays are built, so that there is text before and after
    // the pages on screen.
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    AnalysisOverlays& analysis = make({20, 20, 10, 10});
    for (const char* layer : LAYER_NAMES) analysis.set_enabled(QString::fromLatin1(layer), true);
    ASSERT_TRUE(wait_until([&] { return !analysis.raw_hits().empty(); }));
    const auto [low, high] = analysis.visible_range();
    // characterCount() includes the final paragraph separator, so the last valid position is one
    // less.
    const int last = editor->core().document()->characterCount() - 1;
    // The sampled window is cut on both sides.
    ASSERT_GT(low, 5000);
    ASSERT_LT(high + 5000, last);

    // The reference result: each paragraph is sampled without bounds and analysed in one go, then
    // filtered with the same strict overlap as the kept hits.
    std::vector<ParagraphSample> whole;
    for (QTextBlock block = editor->core().document()->begin(); block.isValid(); block = block.next())
        whole.push_back(paragraph_data(block));
    std::vector<AnalysisHit> expected;
    for (AnalysisHit& hit : analyze(whole, all_layers()))
        if (hit.end > low && hit.start < high) expected.push_back(std::move(hit));
    std::vector<AnalysisHit> kept = analysis.raw_hits();
    // The two lists may hold the same hits in a different order, so both are sorted by place,
    // layer and rule before they are compared.
    auto order = [](const AnalysisHit& a, const AnalysisHit& b) {
        return std::tie(a.start, a.end, a.layer, a.rule) < std::tie(b.start, b.end, b.layer, b.rule);
    };
    std::sort(expected.begin(), expected.end(), order);
    std::sort(kept.begin(), kept.end(), order);
    // Keeps the comparison below meaningful, since two empty or nearly empty lists would agree too
    // easily.
    EXPECT_GT(kept.size(), 20u);
    EXPECT_EQ(kept, expected);
}

TEST_F(OverlaysTest, ToolTipsShowEachLabelOncePerLine) {
    open(evrelle::testing::manuscript_of({"Quietly he went. Quietly she came. Quietly they left.", "Nothing here at all."}));
    AnalysisOverlays& analysis = make({20, 20, 10, 10});
    analysis.set_enabled("adverbs", true);
    analysis.set_enabled("repetition", true);
    // Six hits are three adverbs and three repetitions, one of each for every "quietly". Waiting
    // for the full number avoids checking while only one layer has reported.
    ASSERT_TRUE(wait_until([&] { return analysis.hits().size() == 6; }));
    // Two characters into the first "Quietly", where a hit of each layer overlaps. The tooltip has
    // a line for both, while hit_at() gives the adverb.
    const int position = editor->core().document()->findBlockByNumber(0).position() + 2;
    EXPECT_EQ(analysis.tooltip_at(position),
              QStringLiteral("Manner/style adverb \u00b7 Quietly\n"
                             "Repetition Radar \u00b7 \u201cquietly\u201d occurs at least 3 times within 80 words"));
    EXPECT_EQ(analysis.hit_at(position)->layer, "adverbs");

    QTextCursor word(editor->core().document());
    word.setPosition(position);
    // Turns the text position into a point in the viewport, so the tooltip event takes the same
    // way as one from the mouse. The check for plain text goes back from a point to a position
    // with hit().
    const QPoint inside = editor->cursor_view_rect(word).center().toPoint();
    QHelpEvent over(QEvent::ToolTip, inside, editor->viewport()->mapToGlobal(inside));
    EXPECT_TRUE(QApplication::sendEvent(editor->viewport(), &over));
    QTextCursor plain(editor->core().document());
    plain.setPosition(editor->core().document()->findBlockByNumber(1).position() + 3);
    EXPECT_TRUE(analysis.tooltip_at(editor->hit(editor->cursor_view_rect(plain).center())).isEmpty());

    // Ignoring one instance hides that hit only.
    analysis.ignore_hit(*analysis.hit_at(position));
    // With the adverb gone, the repetition hit on the same word comes to the front, and the other
    // two adverbs remain: 6 - 1 = 5.
    EXPECT_EQ(analysis.hit_at(position)->layer, "repetition");
    EXPECT_EQ(analysis.hits().size(), 5u);
}

// Sessions of a window equipped with the aids get overlays, which every install resets.
using AnalysisSession = AidsWindowTest;

TEST_F(AnalysisSession, InstallResetsAndShutdownCloses) {
    shell::DocumentSession& session = *make_window().active_session();
    AnalysisOverlays* analysis = analysis_overlays(*session.editor());
    ASSERT_TRUE(analysis);
    EXPECT_EQ(session.analysis(), analysis);
    analysis->set_enabled("adverbs", true);
    // The same overlays object is read after the install, so it outlives the change of manuscript
    // and only its enabled layers are reset.
    session.install_project(evrelle::testing::manuscript_of({"Another manuscript."}), std::nullopt);
    EXPECT_TRUE(analysis->enabled().isEmpty());
    // Switched on again on purpose: with every layer off the timer would stay idle anyway, and the
    // check after shutdown would prove nothing.
    analysis->set_enabled("adverbs", true);
    session.shutdown();
    analysis->schedule();
    EXPECT_FALSE(analysis->submit_timer().isActive());
}

// Code is read as typed: no aid finds anything in a Code paragraph, a Code run or text set in the
// code face, while the prose around it is read as before, at the same positions.
TEST_F(OverlaysTest, CodeIsReadAsTyped) {
    using evrelle::testing::paragraph_block;
    const QString code = QStringLiteral("very very quickly just");
    // The mask has one character for each character of code, which is what keeps the positions of
    // the prose behind it unchanged.
    const QString mask(code.size(), QChar(model::CODE_MASK));
    Json mixed = paragraph_block(QStringLiteral("Run "));
    mixed["runs"].push_back(Json{{"text", to_std(code)}, {"characterStyle", "code"}});
    mixed["runs"].push_back(Json{{"text", " now."}});
    struct Case {
        const char* name;
        Json block;
        QString prose;
    };
    // The first three mark a whole paragraph as code by style, by run and by font; the fourth
    // mixes code with prose. The last is the control, showing that the same words are found when
    // they are not code.
    const std::vector<Case> cases{
        {"Code paragraph", paragraph_block(code, {{"style", "Code"}, {"styleId", "code"}}), mask},
        {"Code run", paragraph_block(code, {}, {{"characterStyle", "code"}}), mask},
        {"code face", paragraph_block(code, {}, {{"font", CODE_FONT_FAMILY}}), mask},
        {"code inside prose", mixed, QStringLiteral("Run ") + mask + QStringLiteral(" now.")},
        {"prose", paragraph_block(code), code},
    };
    // Blocks are added in the order of the cases, so block i of the document belongs to case i.
    model::ProjectRecord project = model::new_project();
    for (const Case& c : cases) project.blocks.push_back(c.block);
    open(project);
    CrutchAssistant crutch(*editor);
    crutch.refresh();
    const QTextDocument& document = *editor->core().document();
    QString whole;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QTextBlock block = document.findBlockByNumber(int(i));
        whole += (i ? QStringLiteral("\n") : QString()) + c.prose;
        EXPECT_EQ(paragraph_data(block).text, c.prose);
        // True for the control alone. The mixed case must find nothing either, as "Run" and "now."
        // around the code give no aid a match.
        const bool prose = c.prose == code;
        EXPECT_EQ(analyze({paragraph_data(block)}, all_layers()).empty(), !prose);
        const auto& highlights = editor->overlay_view().crutch_highlights();
        const bool highlighted = std::any_of(highlights.begin(), highlights.end(), [&block](const auto& selection) {
            return block.contains(selection.cursor.selectionStart());
        });
        EXPECT_EQ(highlighted, prose);
    }
    // The text of the whole document has to use the same mask as the single samples, with
    // paragraphs joined by one line break.
    EXPECT_EQ(model::prose_plain_text(document), whole);
}

TEST_F(OverlaysTest, CrutchWordsAreHighlightedOnTheVisibleLines) {
    // The emoji makes UTF-16 offsets run ahead of a count of characters, so the words behind it
    // are selected correctly only if offsets are counted in UTF-16. "JUST" tests case, and
    // "justice" must not match on its first four letters.
    model::ProjectRecord project = evrelle::testing::manuscript_of({QStringLiteral("It was \U0001F600 very quiet, just JUST justice.")});
    open(project);
    CrutchAssistant crutch(*editor);
    crutch.refresh();
    QStringList words;
    for (const auto& selection : editor->overlay_view().crutch_highlights()) words << selection.cursor.selectedText();
    EXPECT_EQ(words, QStringList({"was", "very", "just", "JUST"}));
    EXPECT_EQ(layers().layer("crutch").size(), 4);
    EXPECT_EQ(editor->overlay_view().crutch_highlights()[1].format.background().color(), QColor("#c8edb5"));

    // Off for the manuscript, or for the session: the layer and the list are emptied.
    project.settings["crutchEnabled"] = false;
    open(project);
    crutch.refresh();
    EXPECT_TRUE(editor->overlay_view().crutch_highlights().isEmpty());
    EXPECT_TRUE(layers().layer("crutch").isEmpty());
    // Removing the key brings back the default, which is on, so the session flag alone keeps the
    // layer empty in the next check.
    project.settings.erase("crutchEnabled");
    open(project);
    crutch.session_enabled = false;
    crutch.refresh();
    EXPECT_TRUE(layers().layer("crutch").isEmpty());
    // Edits reach it after a quiet moment.
    crutch.session_enabled = true;
    // No refresh() follows: the edit starts the timer, and its run fills the emptied layer with
    // the four earlier words and the new "just", five in all.
    editor->core().typing().insert_typing_text("just ");
    EXPECT_TRUE(crutch.timer().isActive());
    ASSERT_TRUE(wait_until([&] { return editor->overlay_view().crutch_highlights().size() == 5; }));
}

// A word split by a soft hyphen across the top of the visible pages counts whole.
TEST_F(OverlaysTest, CrutchWordCutByTheTopEdgeIsHighlightedWhole) {
    const QChar shy(0x00AD);
    // Twelve characters: the nine letters of the word and three soft hyphens, each a place where
    // the line, and so the page, may break.
    const QString word = QStringLiteral("ba") + shy + "si" + shy + "cal" + shy + "ly";
    const QString tail = QStringLiteral(" a").repeated(300);
    CrutchAssistant crutch(*editor);
    // Where the second page's first line starts in a paragraph of one-letter words.
    const auto first_visible_line = [&] {
        editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->value() + int(editor->page_origin(1).y()));
        QApplication::processEvents();
        const auto body = visible_body(*editor);
        const QTextBlock block = editor->core().document()->firstBlock();
        const double block_top = editor->core().page_layout().geometry().blockBoundingRect(block).top();
        const QTextLayout* text_layout = editor->core().page_layout().text_layout(block);
        for (int i = 0; body && text_layout && i < text_layout->lineCount(); ++i) {
            const QTextLine line = text_layout->lineAt(i);
            if (block_top + line.y() + line.height() >= body->first) return line.textStart();
        }
        return -1;
    };
    // A measuring run: plain filler shows where the second page starts before the word is put near
    // that place.
    open(evrelle::testing::manuscript_of({QStringLiteral("a ").repeated(2500)}));
    ASSERT_GE(editor->core().page_layout().pages(), 2);
    const int start = first_visible_line();
    ASSERT_GT(start, 0);
    // Each "a " is two characters, so start / 2 of them reach the page break. With a start of 3000
    // the word is tried from position 2984 up to 3000 in steps of two, and 2992 would put the
    // break 8 characters into it.
    for (int filler = start / 2 - 8; filler <= start / 2; ++filler) {
        open(evrelle::testing::manuscript_of({QStringLiteral("a ").repeated(filler) + word + tail}));
        const int cut = first_visible_line();
        // The break is measured again, because the word itself changes how the lines wrap. Only a
        // cut strictly inside the word will do; one at its first character or behind its last
        // leaves it whole on one page, and the next filler is tried.
        if (cut <= 2 * filler || cut >= 2 * filler + word.size()) continue;
        crutch.refresh();
        QStringList words;
        for (const auto& selection : editor->overlay_view().crutch_highlights()) words << selection.cursor.selectedText();
        EXPECT_EQ(words, QStringList{word});
        return;
    }
    // Without this the test would pass silently if no filler split the word.
    FAIL() << "no paragraph put the word across the page break";
}

// The generated book's quoted speech reaches the engine as dialogue with its tags.
TEST(GeneratedBook, SpeechArrivesAsDialogue) {
    evrelle::testing::ManuscriptShape shape;
    shape.chapters = 2;
    shape.words = 3000;
    shape.speech = true;
    QTextDocument document;
    model::populate(document, evrelle::testing::generate_manuscript(shape));
    std::vector<ParagraphSample> samples;
    int quoted = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        samples.push_back(paragraph_data(block));
        // Counts the quoted ranges in the sample just added. The total shows that the generated
        // book does contain speech, so the dialogue statistics are tested on real input.
        quoted += int(dialogue_ranges(samples.back().text).size());
    }
    EXPECT_GT(quoted, 5);
    EXPECT_FALSE(statistics(samples).dialogue.empty());
    EXPECT_FALSE(samples.front().body);  // the chapter heading
}

}  // namespace
}  // namespace evrelle::aids
