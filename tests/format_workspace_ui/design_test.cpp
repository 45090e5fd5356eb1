/*
 * Tests the Design step and the live preview beside it, first as plain functions and then against
 * a test window. The plain functions give the value shown for a setup key, the margin line, the
 * most used paragraph font, the draft edition and the page captions. In the window tests a control
 * writes its choice into the window's setup data, and counters record how often the window was
 * asked to save and to schedule a preview. The preview puts its build into the window's `builder`,
 * which the test ticks to its end before it calls finish() to take over the pages.
 */
#include "format_workspace/ui/design_step.h"
#include "format_workspace/ui/format_ui.h"
#include "format_workspace/ui/live_preview.h"
#include "publishing/print/print_layout.h"
#include "shell/settings_hooks.h"
#include "step_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <utility>

namespace evrelle::format_workspace {
namespace {

TEST(DesignSetup, ShownValuesOfAStoredSetup) {
    // Only three keys are stored, so the table shows three outcomes. Stored keys come back as they
    // are, keys with a fallback show it, and "author", "trim" and "chapterStyle" have none and
    // give null. The chapter heading font follows the stored body font, hence "Lora".
    const Json stored = {{"title", "Tides"}, {"font", "Lora"}, {"size", 12.5}};
    const std::pair<const char*, Json> cases[] = {
        {"title", "Tides"},          {"size", 12.5},           {"chapterHeadingFont", "Lora"},
        {"chapterHeadingSize", 0},   {"dropCapLines", 0},      {"ornament", "None"},
        {"sceneBreak", "Whitespace"}, {"chapterStarts", "next"}, {"hyphenation", "off"},
        {"pageNumberPlacement", "bottom-center"}, {"chapterAlignment", "center"},
        {"author", nullptr},         {"trim", nullptr},        {"chapterStyle", nullptr},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(shown_setup_value(stored, QLatin1String(key)), expected) << key;
    // With no body font stored either, the heading font ends at the default family.
    EXPECT_EQ(shown_setup_value(Json::object(), QStringLiteral("chapterHeadingFont")), Json("EB Garamond"));
}

TEST(DesignSetup, MarginLines) {
    EXPECT_EQ(margin_summary(QStringLiteral("5.5x8.5")),
              QStringLiteral("Margins in inches: Top 0.75 · Bottom 0.75 · Inside 0.9 · Outside 0.5 · Gutter 0"));
    EXPECT_TRUE(margin_summary(QStringLiteral("6x9")).startsWith(QStringLiteral("Margins in inches: Top ")));
    // A trim size without known margins gives an empty line, not an error.
    EXPECT_EQ(margin_summary(QStringLiteral("7x10")), QString());
}

TEST(DesignSetup, MainParagraphFontVote) {
    // Wraps the paragraphs in a one-chapter book, since the vote is taken over a whole book.
    const auto book_of = [](std::vector<publishing::Element> elements) {
        publishing::Book book;
        book.sections.push_back(section(QStringLiteral("s"), QStringLiteral("Chapter"), QStringLiteral("body"),
                                        QStringLiteral("One"), std::move(elements)));
        return book;
    };
    // Length does not decide the vote: "Short words" and "More words" have 21 characters together
    // and still beat 400 in one paragraph. A chapter's opening paragraph counts like a body
    // paragraph, and a paragraph without a font of its own counts for the setup's font.
    const QString lora = QStringLiteral("Lora");
    // Two paragraphs in Lora outvote one long one in the setup's font.
    EXPECT_EQ(main_paragraph_font(book_of({paragraph("a", "Short words", "BodyParagraph", lora),
                                           paragraph("b", "More words", "ChapterOpeningParagraph", lora),
                                           paragraph("c", QString(400, QLatin1Char('x')))}),
                                  QStringLiteral("EB Garamond")),
              lora);
    // Blank runs weigh nothing, headings never vote, and a tie goes to the font met first.
    EXPECT_EQ(main_paragraph_font(book_of({paragraph("a", "   ", "BodyParagraph", lora),
                                           paragraph("h", "Heading", "Heading", lora),
                                           paragraph("b", "Plain text")}),
                                  QStringLiteral("EB Garamond")),
              QStringLiteral("EB Garamond"));
    // One vote each, so the order of the paragraphs decides.
    EXPECT_EQ(main_paragraph_font(book_of({paragraph("a", "one", "BodyParagraph", QStringLiteral("Merriweather")),
                                           paragraph("b", "two", "BodyParagraph", lora)}),
                                  QString()),
              QStringLiteral("Merriweather"));
    // With only blank text nobody votes. The result is then empty and does not fall back to the
    // setup's font, so the caller can tell that there was no answer.
    EXPECT_FALSE(main_paragraph_font(book_of({paragraph("a", " ", "BodyParagraph")}), lora));
}

class DesignTest : public StepTest {
protected:
    // Builds a Design step inside the window. The controls must exist before fill_setup() can load
    // values into them, and the values come from the window's data, so a test stores its setup or
    // book first. The fixture owns the step; the window owns the page it is laid out on.
    DesignStep& design(StepWindow& window) {
        auto* page = new QWidget(&window);
        step_ = std::make_unique<DesignStep>(window, window.links);
        step_->setup_screen(new QVBoxLayout(page));
        step_->fill_setup();
        return *step_;
    }
    // The cast gives null for a setup field that is not a combo box, so use this only for keys
    // that have one.
    static QComboBox* combo(DesignStep& step, const char* key) {
        return qobject_cast<QComboBox*>(step.setup_fields.at(QLatin1String(key)));
    }
    std::unique_ptr<DesignStep> step_;
};

TEST_F(DesignTest, ControlsShowAndStoreTheSetup) {
    StepWindow& window = open();
    window.data()["setup"] = {{"title", ""}, {"author", "Ada"}, {"trim", "6x9"}, {"size", 12}, {"font", "EB Garamond"}};
    DesignStep& step = design(window);

    EXPECT_EQ(combo(step, "trim")->currentText(), QStringLiteral("6 × 9"));
    EXPECT_EQ(combo(step, "chapterStyle")->currentIndex(), -1);  // missing: nothing chosen
    EXPECT_EQ(combo(step, "sceneBreak")->currentText(), QStringLiteral("Whitespace"));
    EXPECT_TRUE(step.margin_summary_label->text().startsWith(QStringLiteral("Margins in inches: ")));
    // The stored setup does not say whether special fonts are preserved. That counts as preserving
    // them, and the font choice is locked while it holds.
    EXPECT_FALSE(step.setup_fields.at(QStringLiteral("font"))->isEnabled());
    // Loading values into the controls must not be taken for the author's edits.
    EXPECT_EQ(window.persists, 0) << "showing the setup writes nothing";
    EXPECT_EQ(step.setup_fields.at(QStringLiteral("trim"))->accessibleName(), QStringLiteral("Trim Size"));
    // F1 in these choices opens their help topics.
    for (const auto& [key, context] : {std::pair{"trim", "formatter.trim_size"}, std::pair{"font", "formatter.body_font"},
                                       std::pair{"size", "formatter.font_size"},
                                       std::pair{"chapterStyle", "formatter.chapter_opening"}})
        EXPECT_EQ(step.setup_fields.at(QString::fromLatin1(key))->property(shell::HELP_CONTEXT).toString(),
                  QString::fromLatin1(context))
            << key;

    // The text is read as a number without its unit, so the setup holds 11.5 and not "11.5 pt".
    combo(step, "size")->setCurrentText(QStringLiteral("11.5 pt"));
    EXPECT_EQ(window.data()["setup"]["size"], Json(11.5));
    combo(step, "chapterHeadingSize")->setCurrentText(QStringLiteral("24 pt"));
    const Json& setup = window.data()["setup"];
    // The type is checked separately because a JSON comparison treats 24 and 24.0 as equal, so the
    // next line alone would accept a stored fraction.
    EXPECT_TRUE(setup["chapterHeadingSize"].is_number_integer());
    EXPECT_EQ(setup["chapterHeadingSize"], Json(24));
    EXPECT_EQ(setup["title"], Json("")) << "a blank title stays blank";
    // This key was not in the setup at the start; storing an edit writes the state of the other
    // controls too.
    EXPECT_EQ(setup["preserveSpecialFonts"], Json(true));
    // Two edits, so exactly two saves and two scheduled previews: one of each per change.
    EXPECT_EQ(window.persists, 2);
    EXPECT_EQ(window.schedules, 2);
}

// Assistive technology's one action on a trim card chooses that trim, as a click does.
TEST_F(DesignTest, ToggleOnATrimCardChoosesTheTrim) {
    StepWindow& window = open();
    window.data()["setup"] = {{"title", ""}, {"author", "Ada"}, {"trim", "5.5x8.5"}, {"size", 12}, {"font", "EB Garamond"}};
    DesignStep& step = design(window);
    // Kept as a copy before the toggle, so the test can show that the margin line changed with the
    // trim.
    const QString margins = step.margin_summary_label->text();
    QAbstractButton* card = nullptr;
    // The cards are found by the name a screen reader would speak, as they are not reachable
    // through the step's setup fields.
    for (QAbstractButton* each : window.findChildren<QAbstractButton*>())
        if (each->accessibleName() == QStringLiteral("6 × 9")) card = each;
    ASSERT_NE(card, nullptr);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(card);
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->actionInterface(), nullptr);
    access->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The setup stores the plain key "6x9", while the combo box and the card show "6 × 9".
    EXPECT_EQ(window.data()["setup"]["trim"], Json("6x9"));
    EXPECT_EQ(combo(step, "trim")->currentText(), QStringLiteral("6 × 9"));
    EXPECT_NE(step.margin_summary_label->text(), margins);
    EXPECT_TRUE(card->isChecked());
}

TEST_F(DesignTest, ClearingPreserveFontsChoosesTheMainFont) {
    StepWindow& window = open();
    publishing::Book book;
    book.sections.push_back(section(QStringLiteral("s"), QStringLiteral("Chapter"), QStringLiteral("body"),
                                    QStringLiteral("One"),
                                    {paragraph("a", "In Lora", "BodyParagraph", QStringLiteral("Lora")),
                                     paragraph("b", "Also Lora", "BodyParagraph", QStringLiteral("Lora")),
                                     paragraph("c", "Default")}));
    window.book() = book;
    DesignStep& step = design(window);
    // Clearing the box unlocks the font choice and sets it from the paragraph vote: two paragraphs
    // in Lora against one in the default font.
    step.preserve_fonts->setChecked(false);
    EXPECT_TRUE(combo(step, "font")->isEnabled());
    EXPECT_EQ(window.data()["setup"]["font"], Json("Lora"));
    EXPECT_EQ(window.data()["setup"]["preserveSpecialFonts"], Json(false));

    // A family the list does not offer leaves the choice as it was.
    step.preserve_fonts->setChecked(true);
    window.book()->sections[0].elements = {paragraph("z", "Elsewhere", "BodyParagraph", QStringLiteral("No Such Face"))};
    step.preserve_fonts->setChecked(false);
    EXPECT_EQ(window.data()["setup"]["font"], Json("Lora"));
}

TEST(LivePreviewDraft, DraftEditionFillsOnlyTheCopy) {
    // Each part tests one rule: a title of one space and an empty author both count as blank, the
    // Dedication is enabled but has no text, and the Epigraph is switched off and so needs no
    // sample text.
    Json data = {{"setup", {{"title", " "}, {"author", ""}, {"trim", "5.5x8.5"}, {"font", "EB Garamond"}, {"size", 12},
                            {"chapterStyle", "classic"}}},
                 {"frontMatter", Json::array({{{"id", "d"}, {"kind", "Dedication"}, {"enabled", true}, {"fields", Json::object()}},
                                              {{"id", "e"}, {"kind", "Epigraph"}, {"enabled", false}}})},
                 {"backMatter", Json::array()},
                 {"matterSections", Json::array({{{"id", "x"}}})}};
    // A deep copy, compared at the end to show that the draft's sample texts did not reach the
    // author's data.
    const Json before = data;
    const Json edition = live_edition(data, QStringLiteral("rev"));
    EXPECT_EQ(edition["setup"]["title"], Json("Untitled Book"));
    EXPECT_EQ(edition["setup"]["author"], Json("Author"));
    EXPECT_EQ(edition["frontMatter"][0]["fields"]["dedication"], Json("Add your text here."));
    // The entry may have no "fields" at all. json_member() then yields null, on which contains()
    // is simply false.
    EXPECT_FALSE(json_member(edition["frontMatter"][1], "fields", null_json()).contains("epigraph"));
    EXPECT_EQ(edition["matterSections"], before["matterSections"]);
    EXPECT_EQ(data, before);
}

TEST(LivePreviewDraft, LabelsAndZoom) {
    // Page indices start at 0 and captions at 1, and an index outside the book is left out: {-1,
    // 0} gives page 1, and {179, 180} of 180 pages gives page 180.
    EXPECT_EQ(live_label({-1, 0}, 180), QStringLiteral("Pages 1 of 180"));
    EXPECT_EQ(live_label({1, 2}, 180), QStringLiteral("Pages 2–3 of 180"));
    EXPECT_EQ(live_label({179, 180}, 180), QStringLiteral("Pages 180 of 180"));
    // A tiny room still gives a small positive zoom. In the next line two pages of 528 take 1056,
    // which fits 1076 with 20 to spare, and the height of 2000 is well above 816, so the zoom is
    // exactly 1.
    EXPECT_DOUBLE_EQ(spread_zoom(10, 10, 528, 816), 0.01);
    EXPECT_DOUBLE_EQ(spread_zoom(1076, 2000, 528, 816), 1.0);
}

TEST_F(DesignTest, LivePreviewBuildsPagesAndDropsAStaleBuild) {
    StepWindow& window = open();
    window.book() = small_book(4);
    LivePreview live(window, window.links, window.builder);
    place_live(window, live);
    QTimer timer;
    timer.setSingleShot(true);

    // Scheduling only starts the timer and changes the note. The test calls build() itself instead
    // of waiting for the timer to fire.
    live.schedule(&timer);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(live.live_note->text(), QStringLiteral("Updating the complete interior…"));
    live.build();
    ASSERT_TRUE(window.builder);
    // A change while it builds drops that build.
    live.schedule(&timer);
    EXPECT_FALSE(window.builder);
    live.build();
    // tick() returns true when the build has ended, whether or not it succeeded; finish() is told
    // which by the failure it is given.
    while (!window.builder->tick()) {
    }
    live.finish(window.builder->failure());
    ASSERT_TRUE(live.rendering());
    // finish() moves the pages to the preview and empties the shared builder, so the next build
    // can start.
    EXPECT_FALSE(window.builder);
    const int count = int(live.rendering()->pages().size());
    EXPECT_GT(count, 2);
    EXPECT_EQ(live.live_note->text(), QStringLiteral("Complete interior · draft preview"));
    EXPECT_EQ(live.live_page_label->text(), QStringLiteral("Pages 1 of ") + QString::number(count));
    // The argument counts spreads, not pages: one step from the opening page alone leads to pages
    // 2 and 3.
    live.live_page(1);
    EXPECT_EQ(live.live_page_label->text(), QStringLiteral("Pages 2–3 of ") + QString::number(count));
    // A page number past the end is brought back to the last page.
    live.jump_live_page(count + 10);
    EXPECT_EQ(live.live_page_input->value(), count);

    // A zoom set by hand has to switch off fitting, or the fit would replace the chosen 40
    // percent.
    live.live_zoom->setValue(40);
    EXPECT_FALSE(live.live_fit->isChecked());
    EXPECT_DOUBLE_EQ(live.live_canvas->zoom, 0.4);

    // A design the engine refuses leaves the pages and says why.
    window.data()["setup"]["size"] = 99;
    live.build();
    EXPECT_TRUE(live.live_note->text().startsWith(QStringLiteral("Preview needs valid choices: ")));
    EXPECT_TRUE(live.rendering());
}

}  // namespace
}  // namespace evrelle::format_workspace
