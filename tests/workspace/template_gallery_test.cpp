// The template gallery offscreen, New Document and Save as Template in a real window.
#include "common/ids.h"
#include "fixtures/paragraph_records.h"
#include "workspace/template_gallery.h"
#include "templates/user_templates.h"
#include "workspace/window_fixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>

namespace evrelle::workspace {
namespace {

using templates::SUBMISSION_NOTICE;

// Exercises the template gallery in two ways: the first four tests build the dialog or a card
// picture directly, and the rest reach it through a main window's New Document and Save as
// Template commands. The window tests script their answers before triggering a command, because
// `prompts->dialog` runs while the dialog is open and `prompts->answers` feeds the question about
// unsaved text. A scripted callback stays in place until the next assignment. Templates saved
// under `data()` are what the last tab lists, which lets one test save a template and then make a
// document from it.
const QString NO_TEMPLATES =
    QStringLiteral("No personal templates yet. Use File → Save as Template… to create one from the current document.");

class Gallery : public evrelle::testing::WorkspaceWindowTest {
protected:
    // Answers the gallery by choosing card `row` of tab `tab`; other dialogs are rejected.
    void choose(int tab, int row) {
        // The callback runs after `choose` has returned, so `tab` and `row` are captured by value.
        prompts->dialog = [tab, row](QDialog& dialog) {
            auto* gallery = qobject_cast<TemplateGallery*>(&dialog);
            if (!gallery) return int(QDialog::Rejected);
            // The tab has to be set before the row, because the card list shows the current
            // category. Choosing the row first would pick a card of the old tab.
            gallery->categories->setCurrentIndex(tab);
            gallery->cards->setCurrentRow(row);
            return int(QDialog::Accepted);
        };
    }
};

TEST_F(Gallery, CategoriesCardsNoticesAndCachedThumbnails) {
    TemplateGallery gallery(data());
    EXPECT_EQ(gallery.windowTitle(), QStringLiteral("New Document — Evrelle"));
    ASSERT_EQ(gallery.categories->count(), 5);
    EXPECT_EQ(gallery.categories->tabText(4), QStringLiteral("My Templates"));
    // Expected cards per tab, in tab order. They add up to 13, the number of thumbnails checked
    // below. The last is 0 because this test saves no template.
    const int counts[] = {4, 2, 4, 3, 0};
    for (int tab = 0; tab < 5; ++tab) {
        gallery.categories->setCurrentIndex(tab);
        EXPECT_EQ(gallery.cards->count(), counts[tab]) << tab;
        // With no card to choose there is nothing to create, so the button follows the card count.
        EXPECT_EQ(gallery.create_button->isEnabled(), counts[tab] > 0);
        if (counts[tab] > 0) {
            EXPECT_EQ(gallery.cards->currentRow(), 0);
        }
    }
    // The loop ends on tab 4, which is empty, so the hint stands where a notice would.
    EXPECT_EQ(gallery.notice->text(), NO_TEMPLATES);
    // Visiting each tab once has drawn 4 + 2 + 4 + 3 pictures. The figure is kept to show that
    // going back to earlier tabs adds none.
    const int drawn = gallery.thumbnails_made();
    EXPECT_EQ(drawn, 13);

    gallery.categories->setCurrentIndex(3);  // Author: every card carries the notice
    EXPECT_EQ(gallery.notice->text(), QString::fromUtf8(SUBMISSION_NOTICE));
    // The accessible text joins the card's name and its tooltip, so a screen reader gets both.
    EXPECT_EQ(gallery.cards->item(1)->data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Novel Manuscript. ") +
                  gallery.cards->item(1)->toolTip());
    gallery.categories->setCurrentIndex(0);
    EXPECT_EQ(gallery.notice->text(), QString());
    EXPECT_EQ(gallery.selected_template()->id, QStringLiteral("blank"));
    EXPECT_EQ(gallery.thumbnails_made(), drawn);  // returning reuses the pictures
}

TEST_F(Gallery, KeyboardAloneChoosesAcceptsAndRejects) {
    TemplateGallery accepted(data());
    accepted.show();
    // Row 0 is already current when the dialog opens, so one step right reaches the second card
    // without a click first.
    QTest::keyClick(accepted.cards, Qt::Key_Right);
    EXPECT_EQ(accepted.selected_template()->id, QStringLiteral("personal-letter"));
    QTest::keyClick(accepted.cards, Qt::Key_Return);
    EXPECT_EQ(accepted.result(), int(QDialog::Accepted));

    TemplateGallery rejected(data());
    rejected.show();
    QTest::keyClick(rejected.cards, Qt::Key_Escape);
    EXPECT_EQ(rejected.result(), int(QDialog::Rejected));
}

TEST_F(Gallery, PreviewStretchesThePageAndUserTemplatesThatVanishKeepACard) {
    TemplateChoice blank = choice_of(templates::TEMPLATES().front());
    const QPixmap picture = preview(blank, data(), 2.0);
    // The card is 124 by 160 in logical units. At a pixel ratio of 2.0 the pixmap holds 248 by 320
    // real pixels, and the next check divides that back.
    EXPECT_EQ(picture.size(), QSize(248, 320));
    EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(124, 160));

    model::ProjectRecord wide = model::new_project(QStringLiteral("document"));
    wide.settings["orientation"] = "landscape";
    wide.settings["width"] = 20160;  // Legal, landscape
    const templates::UserTemplate saved = templates::save_user_template(data(), wide, QStringLiteral("Wide"));
    // The gallery reads the list of user templates when it is built, so the file must still exist
    // here and be removed only afterwards. Removing it earlier would test an empty list instead of
    // a card whose file has gone.
    TemplateGallery gallery(data());
    ASSERT_EQ(gallery.user_templates.size(), 1u);
    QFile::remove(saved.path);
    gallery.categories->setCurrentIndex(4);
    ASSERT_EQ(gallery.cards->count(), 1);
    EXPECT_EQ(gallery.selected_template()->name, QStringLiteral("Wide"));
    EXPECT_TRUE(gallery.selected_template()->is_user_template);
}

// A landscape Legal page fills the whole card: a shaded table reaching far down the page shows
// near the card's bottom, where a letter-boxed page would have ended long before.
TEST_F(Gallery, LandscapePageIsStretchedNotLetterBoxed) {
    model::ProjectRecord wide = model::new_project(QStringLiteral("document"));
    wide.settings["orientation"] = "landscape";
    wide.settings["width"] = 20160;
    wide.manifest["schemaVersion"] = 2;
    const std::string table = to_std(uid());
    for (int line = 0; line < 40; ++line) {
        Json block = evrelle::testing::paragraph_block(QStringLiteral("line"));
        // The forty paragraphs share one table id and cell 0,0, so they form a single tall cell
        // whose shading reaches far down the page.
        block["tableCell"] = {{"tableId", table}, {"row", 0}, {"column", 0}};
        // Only the first paragraph carries the table's description, with the red background; the
        // others just point to the table by its id.
        if (line == 0)
            block["tableSpec"] = {{"rows", 1}, {"columns", 1},
                                  {"cells", Json::array({{{"row", 0}, {"column", 0}, {"background", "#ff0000"}}})}};
        wide.blocks.push_back(std::move(block));
    }
    wide.blocks.push_back(evrelle::testing::paragraph_block(QString()));
    const templates::UserTemplate saved = templates::save_user_template(data(), wide, QStringLiteral("Wide"));
    const QImage card = preview(choice_of(saved), data(), 1.0).toImage();
    // The card is 124 by 160, so this point is in the middle, three quarters down. A 14 by 8.5
    // inch page fitted to the width would be about 75 pixels high; even centred it would end near
    // 118, above this point.
    const QColor low = card.pixelColor(62, 120);
    // Red alone proves nothing, since white paper is also high in red. The low green value is what
    // tells the shading from blank paper.
    EXPECT_GT(low.red(), 200);
    EXPECT_LT(low.green(), 80) << "the page was not stretched to the card's height";
}

TEST_F(Gallery, CancelInTheGalleryAsksNothing) {
    shell::MainWindow& main = window();
    EXPECT_TRUE(main.commands().at(QStringLiteral("New &Document")).isEnabled());
    // Unsaved text is needed here; with a clean document the absence of a question would show
    // nothing.
    type(*main.active_session(), QStringLiteral("Unsaved words"));
    prompts->dialog = [](QDialog&) { return int(QDialog::Rejected); };
    main.commands().at(QStringLiteral("New &Document")).trigger();
    // Nothing was asked, so the gallery comes before the question about unsaved text, and leaving
    // it ends the command.
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_EQ(text_of(*main.active_session()), QStringLiteral("Unsaved words"));
}

TEST_F(Gallery, AChoiceThenCancelKeepsTheManuscript) {
    shell::MainWindow& main = window();
    type(*main.active_session(), QStringLiteral("Unsaved words"));
    const QString before = ident(main.project());
    choose(3, 1);
    prompts->answers = {QMessageBox::Cancel};
    main.new_document();
    // The one question comes after a card has been chosen. Cancelling it must leave both the
    // project's identity and its text as they were.
    EXPECT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(ident(main.project()), before);
    EXPECT_EQ(text_of(*main.active_session()), QStringLiteral("Unsaved words"));
}

TEST_F(Gallery, StarterContentArrivesDirtyWithItsFirstParagraphSelected) {
    shell::MainWindow& main = window();
    choose(3, 1);  // Novel Manuscript
    main.new_document();
    const shell::DocumentSession& session = *main.active_session();
    EXPECT_EQ(json_text(main.project().settings, "font"), QStringLiteral("Noto Serif"));
    // Starter text exists only in memory: the session is dirty, with no path and no saved
    // revision.
    EXPECT_TRUE(session.dirty());
    EXPECT_FALSE(session.path());
    EXPECT_FALSE(session.saved_revision());
    // The first paragraph is selected, so typing replaces the placeholder.
    EXPECT_EQ(main.editor()->core().cursor().selectedText(), QStringLiteral("Author Name"));

    choose(0, 0);  // Blank arrives clean; the unsaved novel is discarded first.
    prompts->answers = {QMessageBox::Discard};
    main.new_document();
    // The active session is fetched again rather than read through `session`, which was taken
    // before the second document was made.
    EXPECT_FALSE(main.active_session()->dirty());
    EXPECT_EQ(text_of(*main.active_session()), QString());
}

TEST_F(Gallery, SaveAsTemplateAndMakeADocumentFromIt) {
    shell::MainWindow& main = window();
    choose(3, 1);
    main.new_document();
    const QString novel = ident(main.project());

    // An empty name is refused with a warning.
    prompts->dialog = [](QDialog& dialog) {
        dialog.findChildren<QLineEdit*>().at(0)->setText(QStringLiteral("   "));
        return int(QDialog::Accepted);
    };
    main.commands().at(QStringLiteral("Save as &Template…")).trigger();
    // This must stop the test on failure, because `back()` on an empty list is undefined.
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown.back().title, QStringLiteral("Save as Template"));
    EXPECT_EQ(prompts->shown.back().text, QStringLiteral("Enter a name for the template."));

    prompts->dialog = [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save as Template"));
        const auto fields = dialog.findChildren<QLineEdit*>();
        EXPECT_EQ(fields.at(0)->placeholderText(), QStringLiteral("My Template"));
        fields.at(0)->setText(QStringLiteral("Submission"));
        // The box is left ticked, so the template keeps its content. The check for "Author Name"
        // in the new document depends on that.
        EXPECT_TRUE(dialog.findChild<QCheckBox*>()->isChecked());
        return int(QDialog::Accepted);
    };
    main.commands().at(QStringLiteral("Save as &Template…")).trigger();
    EXPECT_EQ(prompts->shown.back().title, QStringLiteral("Template saved"));
    EXPECT_EQ(prompts->shown.back().text,
              QStringLiteral("Submission is now available under New Document → My Templates."));
    // Saving a template must not turn the open document into it; the identity stays the same.
    EXPECT_EQ(ident(main.project()), novel);

    choose(4, 0);
    // Saving a template does not count as saving the novel, which is still dirty, so New Document
    // asks and needs this answer.
    prompts->answers = {QMessageBox::Discard};
    main.new_document();
    // The new document has the template's font and text but an identity of its own.
    EXPECT_NE(ident(main.project()), novel);
    EXPECT_EQ(json_text(main.project().settings, "font"), QStringLiteral("Noto Serif"));
    EXPECT_TRUE(text_of(*main.active_session()).startsWith(QStringLiteral("Author Name")));
    EXPECT_TRUE(main.active_session()->dirty());
}

}  // namespace
}  // namespace evrelle::workspace
