// The Work Details step offscreen: its refusals in order, the poem titles, the free-only pricing,
// restoring, the preview, the arrangements at each threshold and the poem row's alignment.
#include "beta/cover_images.h"
#include "model/mapping/document_format.h"
#include "publish/step_base.h"
#include "publish/work_details.h"
#include "step_screen_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// Runs the Work Details dialog by script and then reads what it left in the wizard state, the
// draft or the shown messages. Each screen test first queues a script with expect() and then calls
// show_work_details(), which comes back after the dialog has ended; where a button leads on to
// another step, that step's script has to be queued before the call too. The WorkDetailsRules
// tests need no window and call the text, genre and title functions directly.
const QString WORK_TITLE = QStringLiteral("Tell Us About Your Work");

// Finds the step's inputs by placeholder, type or accessible name, so a changed placeholder in the
// dialog makes these helpers fail. They return null for a missing input, and the tests use the
// result without checking it.
class WorkDetailsTest : public evrelle::testing::StepScreenTest {
protected:
    static QLineEdit* title(QDialog& dialog) { return field(dialog, "Title readers will see"); }
    static QLineEdit* poems(QDialog& dialog) { return field(dialog, "Distinct poem titles, separated by ;"); }
    static QPlainTextEdit* blurb(QDialog& dialog) { return dialog.findChild<QPlainTextEdit*>(); }
    static Confirmation* confirmation(QDialog& dialog) { return dynamic_cast<Confirmation*>(dialog.findChild<QCheckBox*>()); }
    // Fills in what Continue asks for and leaves the type of work as it is. The genre has to come
    // before the subgenre, because choosing a genre refills the subgenre list and puts it back to
    // "Choose…".
    static void complete(QDialog& dialog) {
        title(dialog)->setText("The Lake");
        blurb(dialog)->setPlainText("A story.");
        choose(dialog, "Genre", "Romance");
        choose(dialog, "Subgenre", "Contemporary Romance");
        choose(dialog, "Age range", "adult");
        choose(dialog, "AI writing declaration", "none");
        confirmation(dialog)->setChecked(true);
    }
    // Returns a copy, so changing it does not reach the wizard state. Looking up with [] also
    // creates an empty entry where there is none; a test for absence has to ask
    // sections.contains() and do so before calling this.
    Json section() { return state().sections["workDetails"]; }
};

TEST(WorkDetailsRules, BlurbPreviewAndPoemTitles) {
    // A blurb of exactly 360 characters is still shown whole, without an ellipsis.
    EXPECT_EQ(preview_blurb(QString(360, 'a')), QString(360, 'a'));
    // This text has 362 characters: 359 letters, two spaces and a "b". The cut at 360 would end in
    // a space, which is dropped before the ellipsis, so 359 letters remain.
    EXPECT_EQ(preview_blurb(QString(359, 'a') + "  b"), QString(359, 'a') + QStringLiteral("…"));
    const QString pair = QString::fromUtf8("\xF0\x9F\x8C\x8A");  // one code point
    // Each sign takes two UTF-16 units, so 361 of them are 722 units. The limit counts code
    // points, which keeps 360 whole signs and splits no pair.
    EXPECT_EQ(preview_blurb(pair.repeated(361)), pair.repeated(360) + QStringLiteral("…"));
    // The text splits into " Rain ", "", " snow" and ""; the pieces are trimmed and the empty ones
    // dropped.
    EXPECT_EQ(poem_titles(" Rain ;; snow;"), (QStringList{"Rain", "snow"}));
    // Titles are compared by case folding, where "ß" becomes "ss". The first two are therefore one
    // poem, and with "Rain" that makes 2.
    EXPECT_EQ(distinct_poems({"Straße", "STRASSE", "Rain"}), 2);
    EXPECT_EQ(genre_map().size(), 31u);
    EXPECT_EQ(genre_map().at("Mystery").at(6), "Private Investigator");
    // A manual is declared as non-fiction, in a genre of its own.
    EXPECT_TRUE(std::any_of(WORK_TYPES.begin(), WORK_TYPES.end(), [](const Choice& c) { return std::string(c.value) == "nonfiction"; }));
    EXPECT_EQ(genre_map().at("Computers & Technology").at(5), "System Administration");
    // The subgenres have to stay sorted in each genre. The positions checked above, such as 6 in
    // "Mystery", depend on that order and shift when an earlier entry is added.
    for (const auto& [genre, subgenres] : genre_map()) {
        SCOPED_TRACE(genre.toStdString());
        EXPECT_TRUE(std::is_sorted(subgenres.begin(), subgenres.end()));
    }
}

TEST(WorkDetailsRules, TheTitleStartsFromTheFormatDesignElseTheTitleParagraph) {
    // A document whose second paragraph carries `style`.
    const auto document_with = [](const QString& style, const QString& text) {
        auto document = std::make_unique<QTextDocument>();
        QTextCursor cursor(document.get());
        // The first paragraph has no style, so the search must go past it to reach the styled one.
        cursor.insertText(QStringLiteral("Front words"));
        QTextBlockFormat format;
        format.setProperty(model::slot::PARAGRAPH_STYLE, style);
        // The format goes to the new block only; the front words keep theirs.
        cursor.insertBlock(format);
        cursor.insertText(text);
        return document;
    };
    // The spaces around the title are there to be trimmed.
    const Json designed{{"publishing", {{"setup", {{"title", " The Keeper's Daughter "}}}}}};
    struct Case {
        const char* name;
        Json settings;
        QString style;
        QString text;
        QString expected;
    };
    // The first case gives both sources different titles, so it shows which one wins. Spaces
    // inside a Title paragraph collapse as well: "  The  Salt Road " becomes "The Salt Road". A
    // style name in lower case is matched too, while a blank Title paragraph or a mere heading
    // yields an empty title.
    const std::vector<Case> cases{
        {"the Format design first", designed, "Title", "Another Title", "The Keeper's Daughter"},
        {"a Title paragraph", Json::object(), "Title", "  The  Salt Road ", "The Salt Road"},
        {"a Book Title paragraph", Json::object(), "book title", "North", "North"},
        {"an empty Title paragraph", Json::object(), "Title", "   ", ""},
        {"no title anywhere", Json::object(), "Heading 1", "Chapter One", ""},
    };
    for (const Case& c : cases) {
        const auto document = document_with(c.style, c.text);
        EXPECT_EQ(default_work_title(c.settings, document.get()), c.expected) << c.name;
    }
    // With a title in the settings, a null document is accepted.
    EXPECT_EQ(default_work_title(designed, nullptr), "The Keeper's Daughter");
}

TEST_F(WorkDetailsTest, ContinueRefusesInOrderAndWritesNoFile) {
    // Each case starts from a complete form and spoils one answer, so its message is the single
    // one expected. "Rain; rain" counts as one poem because case is ignored. Clearing the genre
    // empties the subgenre as well, which is why that case expects two lines.
    expect_refusals(WORK_TITLE, complete, {
        {[](QDialog& d) {
             choose(d, "Type of work", "poetry_collection");
             poems(d)->setText("Rain; rain");
         },
         "List at least two distinct poems included in this collection."},
        {[](QDialog& d) { title(d)->setText("   "); }, "Enter the title of your work."},
        {[](QDialog& d) { blurb(d)->setPlainText(" "); }, "Enter a description of your work."},
        {[](QDialog& d) { choose(d, "Genre", ""); }, "Choose a genre.\nChoose a subgenre."},
        {[](QDialog& d) { choose(d, "Subgenre", ""); }, "Choose a subgenre."},
        {[](QDialog& d) { choose(d, "Age range", ""); }, "Choose an age range."},
        {[](QDialog& d) { choose(d, "AI writing declaration", ""); }, "Choose an AI writing declaration."},
        {[](QDialog& d) { confirmation(d)->setChecked(false); }, "Confirm that the information is accurate before continuing."},
    }, [&] { show_work_details(window(), ACCOUNT); });

    // Nothing filled in: one refusal names every missing field, each on its own line.
    expect(WORK_TITLE, [&](QDialog& dialog) {
        title(dialog)->clear();
        // The collection type adds the demand for poems, so all eight refusals can appear together
        // in their order.
        choose(dialog, "Type of work", "poetry_collection");
        click(dialog, "Continue");
        EXPECT_TRUE(dialog.isVisible());
    });
    show_work_details(window(), ACCOUNT);
    EXPECT_EQ(messages(), QStringList{"List at least two distinct poems included in this collection.\n"
                                      "Enter the title of your work.\n"
                                      "Enter a description of your work.\n"
                                      "Choose a genre.\n"
                                      "Choose a subgenre.\n"
                                      "Choose an age range.\n"
                                      "Choose an AI writing declaration.\n"
                                      "Confirm that the information is accurate before continuing."});
    // Neither the refused Continue nor the cancelling afterwards may leave a section behind.
    EXPECT_FALSE(state().sections.contains("workDetails"));

    expect(WORK_TITLE, [&](QDialog& dialog) {
        complete(dialog);
        click(dialog, "Continue");
    });
    // An accepted Continue opens the next step within the same show_work_details() call, so this
    // second script must already be waiting.
    expect("", [](QDialog&) {});  // the Content step's stand-in
    show_work_details(window(), ACCOUNT);
    EXPECT_EQ(json_text(section(), "title"), "The Lake");
    // Continue keeps the answers in the wizard state and writes no draft to disk.
    EXPECT_FALSE(QFile::exists(_publish_state_path(window())));

    // The confirmation starts unticked at every opening.
    expect(WORK_TITLE, [&](QDialog& dialog) { EXPECT_FALSE(confirmation(dialog)->isChecked()); });
    show_work_details(window(), ACCOUNT);
}

// Nothing is chosen for the author: genre, subgenre, age range and the AI writing declaration
// start at "Choose…" and the preview shows no pill for them; a draft saved with the old presets
// keeps its values.
TEST_F(WorkDetailsTest, ChoicesAndTheAiDeclarationStartUnchosenButDraftsKeepTheirs) {
    expect(WORK_TITLE, [&](QDialog& dialog) {
        for (const char* name : {"Genre", "Subgenre", "Age range", "AI writing declaration"}) {
            EXPECT_EQ(list_named(dialog, name)->currentText(), "Choose…") << name;
            // The entry's data must be empty too, because the data and not the caption is what
            // gets saved.
            EXPECT_TRUE(list_named(dialog, name)->currentData().toString().isEmpty()) << name;
        }
        int pills = 0;
        for (QLabel* pill : dialog.findChildren<QLabel*>("WorkPill")) pills += pill->isVisible();
        EXPECT_EQ(pills, 0);
        // The doubled "&" is Qt's way of writing a plain one in a button's text, and button()
        // compares the raw text. Unlike Continue, this button accepts unfinished answers.
        click(dialog, "Save && Exit");
    });
    show_work_details(window(), ACCOUNT);
    EXPECT_EQ(section()["ageRange"], "");
    EXPECT_EQ(section()["aiWritingDeclaration"], "");

    // Replaces the whole section with an older kind of draft that lacks most keys; the three
    // values it has must be chosen on opening.
    state().sections["workDetails"] = {{"genre", "Action & Adventure"}, {"subgenre", "Action"}, {"ageRange", "children"}};
    expect(WORK_TITLE, [&](QDialog& dialog) {
        EXPECT_EQ(list_named(dialog, "Genre")->currentText(), "Action & Adventure");
        EXPECT_EQ(list_named(dialog, "Subgenre")->currentText(), "Action");
        EXPECT_EQ(list_named(dialog, "Age range")->currentText(), "Children");
    });
    show_work_details(window(), ACCOUNT);
}

TEST_F(WorkDetailsTest, PoemTitlesAreKeptForEveryTypeAndFreeOnlyTypesForceFreePricing) {
    // Empty pieces are dropped from the stored titles, but a repeat is kept: "Rain; rain; Snow" is
    // stored as three titles, although it counts as two distinct poems. In these cases "poetry" is
    // the one type that forces free pricing.
    const struct {
        QString type, field;
        QStringList stored;
        bool note, row, free;
    } cases[] = {
        {"poetry_collection", "Rain;; Snow", {"Rain", "Snow"}, true, true, false},
        {"poetry_collection", "Rain; rain; Snow", {"Rain", "rain", "Snow"}, true, true, false},
        {"poetry", "Rain", {"Rain"}, true, false, true},
        {"novel", "Rain; Snow", {"Rain", "Snow"}, false, false, false},
    };
    for (const auto& c : cases) {
        // Set afresh for each case, since a free-only type overwrites it. The extra key "kept"
        // shows that the rest of the pricing section is left in place.
        state().sections["pricing"] = {{"saleType", "paid"}, {"price", "4.99"}, {"currency", "EUR"}, {"kept", 1}};
        expect(WORK_TITLE, [&](QDialog& dialog) {
            complete(dialog);
            // The titles are typed while the collection's row is showing, and only then is the
            // case's type chosen. They must survive in the hidden, disabled field and still be
            // saved.
            choose(dialog, "Type of work", "poetry_collection");
            poems(dialog)->setText(c.field);
            choose(dialog, "Type of work", c.type);
            EXPECT_EQ(poems(dialog)->isVisible(), c.row) << c.type.toStdString();
            EXPECT_EQ(poems(dialog)->isEnabled(), c.row);
            click(dialog, "Save && Exit");
        });
        show_work_details(window(), ACCOUNT);
        Json stored = Json::array();
        for (const QString& each : c.stored) stored.push_back(to_std(each));
        EXPECT_EQ(section()["poemTitles"], stored) << c.type.toStdString();
        const Json pricing = state().sections["pricing"];
        // A free-only type sets sale type, price and currency together: paid, 4.99 EUR becomes
        // free, 0.00 USD. With the other types the three stay as they were.
        EXPECT_EQ(pricing["saleType"], c.free ? "free" : "paid") << c.type.toStdString();
        EXPECT_EQ(pricing["price"], c.free ? "0.00" : "4.99");
        EXPECT_EQ(pricing["currency"], c.free ? "USD" : "EUR");
        EXPECT_EQ(pricing["kept"], 1);
    }
    EXPECT_EQ(_publication_draft(window())["currentStep"], "work_details");
}

TEST_F(WorkDetailsTest, RestoresKnownValuesKeepsUnknownKeysAndFallsBackForAStrangeGenre) {
    state().sections["authorProfile"] = {{"name", "Ada"}, {"bio", "b"}, {"website", ""}};
    // "Cooking" is not among the offered genres, so genre and subgenre fall back to "Choose…",
    // while the type and the age range are still restored. "custom" is a key the step does not
    // know.
    state().sections["workDetails"] = {{"type", "serial"}, {"genre", "Cooking"}, {"subgenre", "Baking"},
                                       {"ageRange", "adult"}, {"title", "Kept"}, {"custom", 7}};
    expect(WORK_TITLE, [&](QDialog& dialog) {
        EXPECT_EQ(list_named(dialog, "Type of work")->currentData(), "serial");
        EXPECT_EQ(list_named(dialog, "Genre")->currentText(), "Choose…");
        EXPECT_EQ(list_named(dialog, "Subgenre")->count(), 1);
        EXPECT_EQ(list_named(dialog, "Age range")->currentData(), "adult");
        EXPECT_EQ(field(dialog, "")->text(), "Ada");  // the read-only author row
        choose(dialog, "Genre", "Romance");
        EXPECT_EQ(list_named(dialog, "Subgenre")->currentText(), "Choose…");
        // The one extra entry is "Choose…" at the head of the list.
        EXPECT_EQ(list_named(dialog, "Subgenre")->count(), 1 + int(genre_map().at("Romance").size()));
        // Back saves the unfinished answers without refusing and opens the Author Profile step,
        // whose script is queued below.
        click(dialog, "Back");
    });
    expect("Author Profile", [](QDialog&) {});
    show_work_details(window(), ACCOUNT);
    EXPECT_EQ(section()["custom"], 7);
    EXPECT_EQ(section()["genre"], "Romance");
    // The saved section also carries a copy of the author profile from the wizard state.
    EXPECT_EQ(section()["authorProfile"], (Json{{"name", "Ada"}, {"bio", "b"}, {"website", ""}}));
}

TEST_F(WorkDetailsTest, PreviewFollowsTheTitleWithThePlaceholderAndArrangesAtEachThreshold) {
    const auto expected = [](const QString& shown, const QLabel* cover) {
        // The cover's pixmap is in device pixels: at a ratio of 2, the 170 by 255 frame becomes
        // 340 by 510. Without the factor the images would differ on such a screen.
        const qreal ratio = cover->devicePixelRatioF();
        return beta::placeholder(shown, "", "EVRELLE READ")
            .scaled(QSize(170, 255) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    expect(WORK_TITLE, [&](QDialog& dialog) {
        auto* cover = dialog.findChild<QLabel*>("WorkPreviewCover");
        auto* shown_title = dialog.findChild<QLabel*>("WorkPreviewTitle");
        EXPECT_EQ(shown_title->text(), "Book Title");
        // Without a title the label says "Book Title", but the cover is drawn with an empty one.
        // Both images are brought to one format, because QImage compares as unequal when the
        // formats differ.
        EXPECT_EQ(cover->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                  expected("", cover).convertToFormat(QImage::Format_ARGB32));
        title(dialog)->setText("The Lake");
        EXPECT_EQ(shown_title->text(), "The Lake");
        EXPECT_EQ(cover->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                  expected("The Lake", cover).convertToFormat(QImage::Format_ARGB32));
        blurb(dialog)->setPlainText(QString(361, 'x'));
        EXPECT_EQ(dialog.findChild<QLabel*>("WorkPreviewBlurb")->text(), QString(360, 'x') + QStringLiteral("…"));

        auto* content = dynamic_cast<WorkDetailsContent*>(dialog.findChild<QWidget*>("WorkDetailsContent"));
        ASSERT_TRUE(content);
        EXPECT_EQ(content->grid_columns(), 3);  // first as for 1100 px
        // Each threshold is tried at its exact width and one pixel below: three columns from 1000,
        // two from 650, one below that. The preview's texts leave the cover's side only under 550.
        const struct {
            int width, columns;
            bool beside;
        } widths[] = {{1000, 3, true}, {999, 2, true}, {650, 2, true}, {649, 1, true}, {550, 1, true}, {549, 1, false}};
        for (const auto& w : widths) {
            // The width is handed straight to arrange(), so the dialog itself is not resized here.
            content->arrange(w.width);
            EXPECT_EQ(content->grid_columns(), w.columns) << w.width;
            EXPECT_EQ(content->preview_texts_beside_cover(), w.beside) << w.width;
        }
        expect_no_text_cut_off(dialog);
    });
    show_work_details(window(), ACCOUNT);
}

// A jump the step's save refuses (here the draft cannot be written) leaves the step open and
// the bar on it, however the tab was chosen.
TEST_F(WorkDetailsTest, ARefusedJumpKeepsTheBarOnThisStep) {
    // A folder at the draft's path makes writing the file fail, so the save is refused although
    // the form is complete.
    ASSERT_TRUE(QDir().mkpath(_publish_state_path(window())));  // a folder where the draft goes
    expect(WORK_TITLE, [&](QDialog& dialog) {
        complete(dialog);
        auto* bar = dialog.findChild<QTabBar*>("PublishStepTabs");
        ASSERT_TRUE(bar);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(9).center());
        // Lets queued work from the click finish before the bar and the dialog are checked.
        QApplication::processEvents();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(bar->currentIndex(), 1);
        EXPECT_EQ(prompts->shown.size(), 1u);
    });
    show_work_details(window(), ACCOUNT);
}

// The poem titles' row stands in the Book Identity form's columns: caption and field start
// where the rows above start theirs, and the field ends where theirs end.
TEST_F(WorkDetailsTest, TheCollectionRowLinesUpWithTheIdentityForm) {
    expect(WORK_TITLE, [&](QDialog& dialog) {
        // Relies on the type of work being the first combo box found in the dialog.
        auto* type = dialog.findChildren<QComboBox*>().front();
        type->setCurrentIndex(type->findData("poetry_collection"));
        for (const int width : {1120, 700}) {
            dialog.resize(width, dialog.height());
            dialog.layout()->activate();
            QApplication::processEvents();
            // The widgets may have different parents, so their places are mapped to the dialog
            // before they are compared.
            const auto box = [&](QWidget* widget) { return QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size()); };
            QLabel* above = nullptr;
            QLabel* collection = nullptr;
            for (QLabel* each : dialog.findChildren<QLabel*>()) {
                if (each->text() == "Series number") above = each;
                if (each->text() == "Collection contents") collection = each;
            }
            ASSERT_TRUE(above && collection);
            EXPECT_EQ(box(collection).left(), box(above).left()) << width;
            EXPECT_EQ(box(collection).width(), box(above).width()) << width;
            const QRect contents = box(poems(dialog)), upper = box(field(dialog, "Optional, such as 1 or 2.5"));
            EXPECT_EQ(contents.left(), upper.left()) << width;
            EXPECT_EQ(contents.right(), upper.right()) << width;
        }
    });
    show_work_details(window(), ACCOUNT);
}

}  // namespace
