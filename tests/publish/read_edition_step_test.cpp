// The Read Edition step offscreen: the style under the saved keys, a style applied, the "Book
// content" choices, what leaving keeps or drops, and the live preview of a manuscript with a table.
#include "fixtures/paragraph_records.h"
#include "publish/preview_view.h"
#include "publish/read_edition.h"
#include "shell/document_session.h"
#include "step_screen_fixture.h"

#include <QBuffer>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QUrl>
#include <QTextBrowser>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// These tests work the Read Edition dialog through its widgets and then compare the section it
// leaves in the step state. A screen test first sets the saved section or manuscript, registers a
// handler with expect() under the dialog's title, and then calls show_read_edition(), which opens
// the dialog the handler acts on. The handler therefore has to be registered before the call, and
// the saved section is read after it returns. Two plain tests need no window: one checks the
// settings functions, the other what the preview document loads.
class ReadEditionStepTest : public evrelle::testing::StepScreenTest {
protected:
    static QComboBox* list(QDialog& dialog, const QString& name) { return list_named(dialog, name); }
    static QString shown(QDialog& dialog, const QString& name) { return list(dialog, name)->currentText(); }
    static QString preview_text(QDialog& dialog) {
        return dialog.findChild<QTextBrowser*>("ReadEditionPreview")->toPlainText();
    }
    // Null when the step has saved nothing, so a missing section fails a comparison rather than a
    // lookup.
    Json section() { return json_member(state().sections, "readEdition", null_json()); }
    void open_manuscript(const model::ProjectRecord& project) {
        // A failed ASSERT leaves just this helper; the calling test carries on and may report
        // further failures.
        ASSERT_TRUE(window().install_project(project, std::nullopt));
    }
};

TEST(ReadEditionSettings, StylesUnderSavedKeysAndTheContentChoices) {
    // With nothing saved the step starts from Classic, so the result equals the defaults minus the
    // content choice.
    Json classic = read_edition_defaults();
    classic.erase("formatEditionId");  // no style chooses the content
    EXPECT_EQ(initial_read_edition(Json()), classic);
    // Saved keys win over the style and the style fills the gaps: the font comes from Modern,
    // while Compact is the saved value.
    const Json modern = initial_read_edition({{"theme", "Modern"}, {"spacing", "Compact"}});
    EXPECT_EQ(modern["font"], "Inter");
    EXPECT_EQ(modern["spacing"], "Compact");
    // An unknown style name falls back to Classic instead of being shown as saved.
    EXPECT_EQ(initial_read_edition({{"theme", "Gothic"}})["theme"], "Classic");
    EXPECT_EQ(theme_values("Literary")["sceneFirstParagraph"], "No indent");
    EXPECT_EQ(read_edition_defaults().size(), READ_EDITION_KEYS.size());

    // The second edition has an empty label, so its choice is named by position counted from one:
    // "Format edition 2".
    const Json settings = {{"publishing", {{"editions", {{{"id", "e1"}, {"label", "Print"}}, {{"id", "e2"}, {"label", ""}}}}}}};
    // Joins label and value into one string so that a single comparison covers both and their
    // order.
    const auto texts = [](const std::vector<ContentChoice>& choices) {
        QStringList result;
        for (const auto& choice : choices) result << choice.text + "=" + choice.value;
        return result;
    };
    EXPECT_EQ(texts(book_content_choices(settings, "e2")),
              QStringList({"Current Format content and front matter=", "Print=e1", "Format edition 2=e2"}));
    // An id that matches no edition is still offered, with the id as its value, so the author sees
    // that the chosen content is gone.
    EXPECT_EQ(texts(book_content_choices(Json::object(), "gone")),
              QStringList({"Current Format content and front matter=",
                           QString::fromUtf8("Saved Format edition unavailable — choose content=gone")}));
}

TEST_F(ReadEditionStepTest, OpeningShowsTheSavedStyleAndSavesTheThirteenKeys) {
    expect("Read Edition", [&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), "ReadEditionDesigner");
        EXPECT_EQ(shown(dialog, "Starting style"), "Classic");
        EXPECT_EQ(shown(dialog, "Chapter opening space"), "Spacious");
        EXPECT_EQ(shown(dialog, "Heading ornament"), "None");
        EXPECT_EQ(shown(dialog, "Appearance"), "* * *");
        EXPECT_EQ(shown(dialog, "First paragraph of chapter"), "No indent after heading");
        // In Qt button text a doubled ampersand shows as one; a single one would mark a shortcut
        // key.
        click(dialog, "Save && Exit");
    });
    show_read_edition(window(), ACCOUNT);
    // Saving without a change still writes the full set of keys, the content choice included.
    EXPECT_EQ(section(), read_edition_defaults());

    // A partial section: the font is missing and must come from Modern, Compact and the ornament
    // must survive, and sampleBoundary is not one of the step's keys.
    state().sections["readEdition"] = {{"theme", "Modern"}, {"spacing", "Compact"}, {"ornament", "fleuron"},
                                       {"sampleBoundary", {{"startId", "a"}}}};
    expect("Read Edition", [&](QDialog& dialog) {
        EXPECT_EQ(shown(dialog, "Starting style"), "Modern");
        EXPECT_EQ(shown(dialog, "Chapter opening space"), "Compact");
        EXPECT_EQ(shown(dialog, "Heading font"), "Inter");
        EXPECT_EQ(shown(dialog, "Heading ornament"), "Fleuron");  // an SVG ornament by its label
        list(dialog, "First paragraph after scene break")->setCurrentText("Indent like body text");
        // Picking a style overwrites the single choice made just before it, so the order of these
        // two lines matters.
        list(dialog, "Starting style")->setCurrentText("Literary");
        EXPECT_EQ(shown(dialog, "First paragraph after scene break"), "No indent");
        EXPECT_EQ(shown(dialog, "Heading font"), "Crimson Text");
        click(dialog, "Continue to Book Details");
    });
    show_read_edition(window(), ACCOUNT);
    EXPECT_EQ(section()["theme"], "Literary");
    // The saved fleuron gives way to the ornament of the newly picked style.
    EXPECT_EQ(section()["ornament"], "◆");
    // Saving rebuilds the section from the step's own keys, so the foreign entry is dropped.
    // Cancel, tested below, leaves it in place.
    EXPECT_FALSE(section().contains("sampleBoundary"));
    EXPECT_EQ(section().size(), READ_EDITION_KEYS.size());
}

TEST_F(ReadEditionStepTest, AsADialogTheSettingsAndPreviewFillItsHeight) {
    expect("Read Edition", [&](QDialog& dialog) {
        dialog.resize(1120, 850);
        dialog.show();
        // Layout happens while events are processed; positions read before this would not be the
        // final ones.
        QApplication::processEvents();
        auto* content = dialog.findChild<QWidget*>(QStringLiteral("ReadEditionContent"));
        ASSERT_TRUE(content);
        // A scroll area holds its content inside a viewport widget, so the area itself is two
        // parents up. The class name printed with the height check shows if that nesting changes.
        QWidget* page = content->parentWidget() ? content->parentWidget()->parentWidget() : nullptr;  // the step's scroll area
        ASSERT_TRUE(page);
        const QPushButton* cancel = nullptr;
        for (const QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == "Cancel") cancel = button;
        ASSERT_TRUE(cancel);
        // The page reaches down to the buttons: no band of empty dialog between them.
        const int page_bottom = page->mapTo(&dialog, QPoint(0, page->height())).y();
        const int buttons_top = cancel->mapTo(&dialog, QPoint(0, 0)).y();
        EXPECT_GT(page->height(), 500) << page->metaObject()->className();
        EXPECT_LT(buttons_top - page_bottom, 60) << page_bottom << " " << buttons_top;
        click(dialog, "Cancel");
    });
    show_read_edition(window(), ACCOUNT);
}

TEST_F(ReadEditionStepTest, CancelKeepsTheSectionAndADeletedEditionIsOfferedAgain) {
    model::ProjectRecord project = evrelle::testing::manuscript_of({"Chapter 1", "Text."});
    // One real edition, while the saved section names "deleted". That gives the three choices
    // counted below: the current content, Print and the unavailable entry.
    project.settings["publishing"] = {{"version", 1}, {"editions", Json::array({{{"id", "e1"}, {"label", "Print"}}})}};
    open_manuscript(project);
    const Json saved = {{"theme", "Minimal"}, {"formatEditionId", "deleted"}, {"sampleBoundary", {{"startId", "x"}}}};
    state().sections["readEdition"] = saved;
    expect("Read Edition", [&](QDialog& dialog) {
        QComboBox* content = dialog.findChild<QComboBox*>("ReadFormatContent");
        EXPECT_EQ(content->count(), 3);
        EXPECT_EQ(content->currentText(), QString::fromUtf8("Saved Format edition unavailable — choose content"));
        // A real change before Cancel; without it the unchanged section would prove nothing about
        // discarding.
        list(dialog, "Alignment")->setCurrentText("Left");
        click(dialog, "Cancel");
    });
    show_read_edition(window(), ACCOUNT);
    // The whole section is compared, so the unavailable edition id and sampleBoundary must both
    // still be there.
    EXPECT_EQ(section(), saved);
}

TEST_F(ReadEditionStepTest, TheLivePreviewShowsATableWithAndWithoutFormatData) {
    model::ProjectRecord project = evrelle::testing::table_record({{"rows", 1}, {"columns", 2}});
    open_manuscript(project);
    expect("Read Edition", [&](QDialog& dialog) {
        // Without Format data the cells read as ordinary paragraphs.
        EXPECT_TRUE(preview_text(dialog).contains("r0c1"));
    });
    show_read_edition(window(), ACCOUNT);
    // A publishing entry with just a version is enough to count as Format data. The project is
    // then installed again, because the window was given the earlier record.
    project.settings["publishing"] = {{"version", 1}};
    open_manuscript(project);
    expect("Read Edition", [&](QDialog& dialog) {
        // With Format data the edition carries the table as a table.
        EXPECT_TRUE(preview_text(dialog).contains("r0c1")) << preview_text(dialog).toStdString();
    });
    show_read_edition(window(), ACCOUNT);
}

TEST_F(ReadEditionStepTest, ThePreviewFollowsAChangeAndKeepsItsScrollPosition) {
    // Two hundred filler paragraphs make the preview tall enough for the scroll bar to accept 400.
    QStringList paragraphs{"Chapter 1"};
    for (int index = 0; index < 200; ++index) paragraphs << evrelle::testing::filler(index, 12);
    open_manuscript(evrelle::testing::manuscript_of(paragraphs));
    expect("Read Edition", [&](QDialog& dialog) {
        auto* preview = dialog.findChild<QTextBrowser*>("ReadEditionPreview");
        dialog.resize(1120, 850);
        dialog.show();
        QApplication::processEvents();
        // The default style writes the manuscript's "Chapter 1" heading as words in capitals, so
        // the later switch to "Chapter 1" is visible in the text.
        EXPECT_TRUE(preview->toPlainText().startsWith("CHAPTER ONE"));
        EXPECT_EQ(preview->verticalScrollBar()->value(), 0);
        preview->verticalScrollBar()->setValue(400);
        list(dialog, "Chapter Number Style")->setCurrentText("Chapter 1");
        // Checked before events are processed: the change must show at once, with the reader's
        // position kept.
        EXPECT_TRUE(preview->toPlainText().startsWith("Chapter 1"));
        EXPECT_EQ(preview->verticalScrollBar()->value(), 400);
        QApplication::processEvents();  // the whole manuscript follows the screenfuls in view
        // Index 199 is the last paragraph, so finding it means the rest of the text has arrived.
        // The scroll position is checked again since adding that text could move it.
        EXPECT_TRUE(preview->toPlainText().contains(evrelle::testing::filler(199, 12)));
        EXPECT_EQ(preview->verticalScrollBar()->value(), 400);
        dialog.findChild<QCheckBox*>("ReadEditionSwitch")->setChecked(false);  // "Show chapter number"
        EXPECT_FALSE(preview->toPlainText().startsWith("Chapter 1"));
    });
    show_read_edition(window(), ACCOUNT);
}

TEST(PreviewDocument, OnlyDataUrlsGivenPicturesAndCatalogueOrnamentsLoad) {
    QTemporaryDir folder;
    const QString path = folder.filePath("secret.png");
    // The file exists and is a valid picture, so its absence from the document comes from the
    // loading rule and not from a failed read.
    QImage(4, 4, QImage::Format_RGB32).save(path);
    QImage picture(6, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString data = "data:image/png;base64," + QString::fromLatin1(png.toBase64());
    // Five pictures: the data URL twice, the file as a plain path and as a file URL, and one
    // supplied by name. Dropping the two file references leaves the three counted below.
    const QString html = "<p>a<img src=\"" + data + "\"><img src=\"" + path + "\"><img src=\"" +
                         QUrl::fromLocalFile(path).toString() + "\"><img src=\"given.png\"><img src=\"" + data + "\"></p>";
    PreviewDocument document;
    document.set_pictures({{"given.png", png}});
    document.show_html(html);
    // Shown a second time so that the count at the end also covers a repeated display of the same
    // text.
    document.show_html(html);
    EXPECT_EQ(document.decoded(), 0);  // nothing is decoded before it is shown
    int images = 0;
    // Qt keeps images as formatted fragments inside text blocks, so finding them means walking
    // both levels.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                ++images;
                const QString name = it.fragment().charFormat().toImageFormat().name();
                EXPECT_FALSE(name.contains("secret")) << name.toStdString();
                // Asking for the resource is what triggers decoding; the count was still zero
                // before this loop.
                EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl(name)).isNull());
            }
    EXPECT_EQ(images, 3);
    // The named picture and the data URL hold the same bytes, so a count of one means decoded
    // pictures are shared by content, not by name.
    EXPECT_EQ(document.decoded(), 1);  // one picture, met five times
}

}  // namespace
