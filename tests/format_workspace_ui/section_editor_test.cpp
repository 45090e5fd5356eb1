/*
 * Tests the section editor of the Format workspace: the type lists offered for an area, the
 * template texts, and the editor itself driven through its widgets. A fixture test opens a
 * StepWindow, puts a book into it, builds a SectionEditor on a JSON record, acts on the widgets,
 * and then reads the record or the drafted elements back. The editor works on the test's own
 * record by reference, so that Json must stay alive while the editor is used. Widget changes stay
 * in the editor until save() writes them into the record.
 */
#include "format_workspace/ui/section_editor.h"
#include "model/mapping/document_format.h"
#include "step_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace evrelle::format_workspace {
namespace {

// Keeps the box's own order, so a caller can check the last entry as well as membership.
QStringList choices(const QComboBox* box) {
    QStringList items;
    for (int index = 0; index < box->count(); ++index) items << box->itemText(index);
    return items;
}

// With false the body and back lists begin with Standard Content; with true the front list begins
// at Half Title and has no Standard Content.
TEST(SectionTypes, AreasOfferTheirTypes) {
    const QStringList body = area_types(QStringLiteral("body"), false);
    EXPECT_EQ(body, (QStringList{"Standard Content", "Chapter", "Prologue", "Epilogue"}));
    const QStringList front = area_types(QStringLiteral("front"), true);
    EXPECT_EQ(front.front(), QStringLiteral("Half Title"));
    EXPECT_FALSE(front.contains(QStringLiteral("Prologue")));
    EXPECT_FALSE(front.contains(QStringLiteral("Standard Content")));
    const QStringList back = area_types(QStringLiteral("back"), false);
    EXPECT_EQ(back.front(), QStringLiteral("Standard Content"));
    EXPECT_EQ(back.back(), QStringLiteral("Afterword"));
    // Pins the length of the back list, so adding or dropping a type there must be matched here.
    EXPECT_EQ(back.size(), 27);
}

// The setup has a blank title and a padded author. The blank title turns into "Untitled Book", the
// author is trimmed to "Ada Lark", and a bio given as third argument is trimmed and replaces the
// template sentence.
TEST(SectionTypes, Templates) {
    const Json setup = {{"title", ""}, {"author", " Ada Lark "}, {"subtitle", "A Tale"}};
    EXPECT_EQ(section_template(QStringLiteral("About the Author"), setup, QStringLiteral("  Bio text. ")),
              QStringLiteral("Bio text."));
    EXPECT_EQ(section_template(QStringLiteral("About the Author"), setup),
              QStringLiteral("Ada Lark writes [genre]. Learn more at [website]."));
    EXPECT_EQ(section_template(QStringLiteral("Title Page"), setup), QStringLiteral("Untitled Book\n\nA Tale\n\nAda Lark"));
    EXPECT_EQ(section_template(QStringLiteral("Half Title"), setup), QStringLiteral("Untitled Book"));
    // An empty setup leaves the bracketed holder in place. The year comes from the clock at run
    // time, so the expectation moves with the calendar.
    EXPECT_TRUE(section_template(QStringLiteral("Copyright"), Json::object())
                    .startsWith(QStringLiteral("© ") + QString::number(QDate::currentDate().year()) +
                                QStringLiteral(" [Copyright holder]\n\nAll rights reserved.")));
    EXPECT_EQ(section_template(QStringLiteral("Dedication"), setup),
              QStringLiteral("For [Name], who always believed in this story."));
    // A type without a template gives an empty text. Qt treats null and empty strings as equal, so
    // either would pass.
    EXPECT_EQ(section_template(QStringLiteral("Glossary"), setup), QString());
}

class SectionEditorTest : public StepTest {
protected:
    // A second call replaces dialog_ and destroys the dialog the earlier editor was built on, so
    // use just the reference from the latest call.
    SectionEditor& edit(StepWindow& window, Json& record) {
        dialog_ = std::make_unique<SectionEditorDialog>();
        return *new SectionEditor(window, window.links, record, *dialog_);
    }
    // StepTest::TearDown clears the step windows before the fixture's members are destroyed, so
    // this dialog is still there when they go.
    std::unique_ptr<SectionEditorDialog> dialog_;
};

TEST_F(SectionEditorTest, SuggestionRowAndFormatAs) {
    StepWindow& window = open();
    publishing::Book book = small_book();
    // The section sits in the front as StandardContent while its suggestion says Glossary in the
    // back, so accepting the suggestion has to change both area and type.
    publishing::Section found = section(QStringLiteral("section:g"), QStringLiteral("StandardContent"), QStringLiteral("front"),
                                        QStringLiteral("Glossary"), {paragraph("g1", "Ward — a district of the city.")});
    // 0.8 gives the cautious "Possible Glossary." and 0.95 further down gives "We found what
    // appears to be", so the wording changes somewhere between the two.
    found.detection_confidence = 0.8;
    found.suggested_classification = publishing::Classification(QStringLiteral("Glossary"), QStringLiteral("back"));
    book.sections.push_back(found);
    window.book() = book;

    Json record = {{"id", "section:g"}, {"kind", "StandardContent"}, {"region", "front"}, {"origin", "manuscript"}};
    SectionEditor& weak = edit(window, record);
    EXPECT_EQ(weak.suggestion_text->text(), QStringLiteral("Possible Glossary."));
    EXPECT_FALSE(weak.tabs->isTabVisible(1));
    // Taking the suggestion switches area and type together, and the type change brings up tab 1,
    // which was hidden for StandardContent.
    weak.format_as->click();
    EXPECT_EQ(weak.current_area(), QStringLiteral("back"));
    EXPECT_EQ(weak.current_type(), QStringLiteral("Glossary"));
    EXPECT_TRUE(weak.tabs->isTabVisible(1));
    EXPECT_TRUE(weak.tabs->isTabVisible(2));

    // The confidence is changed in the window's book rather than in the record, and a new editor
    // is built to pick it up.
    window.book()->sections.back().detection_confidence = 0.95;
    Json again = record;
    EXPECT_EQ(edit(window, again).suggestion_text->text(), QStringLiteral("We found what appears to be Glossary."));
    again["reviewed"] = true;
    // The dialog is not shown in this test, so isVisible() would be false in any case. isHidden()
    // tells whether the row itself was hidden, which a reviewed record causes even at 0.95.
    EXPECT_TRUE(edit(window, again).suggestion->isHidden());
}

// Checks that the stored kind FrontMatterSection does not reach the author as a name: the
// suggestion, the button and the type list say "front matter", while the record keeps the stored
// kind.
TEST_F(SectionEditorTest, OpeningMaterialHasReadableNames) {
    StepWindow& window = open();
    publishing::Book book = small_book();
    publishing::Section opening = section(QStringLiteral("section:front:b0"), QStringLiteral("FrontMatterSection"),
                                          QStringLiteral("front"), publishing::OPENING_MATERIAL_LABEL,
                                          {paragraph("b0", "Night Roads")});
    // Replaces the heading id that section() derives, which would be "section:front:b0:heading".
    opening.heading.id = QStringLiteral("front:b0");
    opening.suggested_classification = publishing::Classification(QStringLiteral("FrontMatterSection"), QStringLiteral("front"));
    book.sections.insert(book.sections.begin(), opening);
    window.book() = book;

    Json record = {{"id", "section:front:b0"}, {"kind", "FrontMatterSection"}, {"region", "front"}, {"origin", "manuscript"},
                   {"title", to_std(publishing::OPENING_MATERIAL_LABEL)}};
    SectionEditor& editor = edit(window, record);
    EXPECT_EQ(editor.suggestion_text->text(), QStringLiteral("We found what appears to be front matter."));
    EXPECT_EQ(editor.format_as->text(), QStringLiteral("Format as front matter"));
    EXPECT_EQ(editor.current_type(), QStringLiteral("Front matter"));
    // The list shows "Front matter", yet save() below must still write FrontMatterSection, so
    // display text and stored kind have to be mapped both ways.
    EXPECT_FALSE(choices(editor.type).contains(QStringLiteral("FrontMatterSection")));
    // With the heading emptied, save() falls back to the kind as title instead of storing an empty
    // one.
    editor.heading->clear();
    editor.save();
    EXPECT_EQ(record["kind"], "FrontMatterSection");
    EXPECT_EQ(record["title"], "FrontMatterSection") << "an untitled opening keeps a title no output prints";
}

TEST_F(SectionEditorTest, TypesFollowTheArea) {
    StepWindow& window = open();
    window.book() = small_book();
    // The small "p" makes this a different string from the "Title Page" used for templates. The
    // editor adds such a kind at the end of the list, so opening the record does not silently
    // change its type.
    Json odd = {{"id", "section:c1"}, {"kind", "Title page"}, {"region", "front"}, {"origin", "manuscript"}, {"reviewed", true}};
    SectionEditor& editor = edit(window, odd);
    EXPECT_EQ(editor.current_type(), QStringLiteral("Title page"));
    EXPECT_EQ(choices(editor.type).back(), QStringLiteral("Title page"));
    // Areas are looked up by their stored key, not by their label. The change rebuilds the type
    // list: the odd kind is dropped, and the choice falls to Custom Back Matter here and to
    // Chapter for the body.
    editor.area->setCurrentIndex(editor.area->findData(QStringLiteral("back")));
    EXPECT_FALSE(choices(editor.type).contains(QStringLiteral("Title page")));
    EXPECT_EQ(editor.current_type(), QStringLiteral("Custom Back Matter"));
    editor.area->setCurrentIndex(editor.area->findData(QStringLiteral("body")));
    EXPECT_EQ(editor.current_type(), QStringLiteral("Chapter"));
}

// For matter added to the edition, choosing a type fills in heading and content, but text the
// author has changed is left alone.
TEST_F(SectionEditorTest, AddingFollowsTheTypeUntilTheAuthorWrites) {
    StepWindow& window = open();
    window.book() = small_book();
    Json record = {{"id", "edition:matter:x"}, {"origin", "edition"}, {"region", "front"}, {"kind", "Custom Front Matter"},
                   {"title", ""}, {"content", ""}};
    SectionEditor& editor = edit(window, record);
    // findData gives -1 when nothing matches: a section of edition origin cannot be placed in the
    // body.
    EXPECT_EQ(editor.area->findData(QStringLiteral("body")), -1);
    EXPECT_FALSE(choices(editor.type).contains(QStringLiteral("Standard Content")));
    editor.type->setCurrentText(QStringLiteral("Dedication"));
    EXPECT_EQ(editor.heading->text(), QStringLiteral("Dedication"));
    EXPECT_EQ(editor.content->toPlainText(), QStringLiteral("For [Name], who always believed in this story."));
    // The heading now differs from what the type filled in, so it counts as the author's. Moving
    // on to Epigraph keeps "For Mira" but still swaps the content, which is the untouched
    // Dedication template.
    editor.heading->setText(QStringLiteral("For Mira"));
    editor.type->setCurrentText(QStringLiteral("Epigraph"));
    EXPECT_EQ(editor.heading->text(), QStringLiteral("For Mira"));
    EXPECT_TRUE(editor.content->toPlainText().startsWith(QStringLiteral("“[Your chosen quotation]”")));
    EXPECT_TRUE(record["title"] == Json("")) << "nothing is written before Save";
}

TEST_F(SectionEditorTest, DraftingAndSaving) {
    StepWindow& window = open();
    window.book() = small_book();
    // The kind is Chapter although entries are present. The block below turns a copy into a
    // Glossary to edit the entries, and the record itself is later saved as a chapter to see them
    // removed.
    Json record = {{"id", "section:c1"}, {"kind", "Chapter"}, {"region", "body"}, {"origin", "manuscript"},
                   {"entriesConfirmed", true},
                   {"entries", Json::array({{{"term", "Ward"}, {"definition", "A district"}, {"sourceId", "p9"}},
                                            {{"term", "Gate"}, {"definition", "An arch"}, {"sourceId", "p10"}}})}};
    {
        // Saving untouched content writes no drafted elements and keeps the confirmation.
        Json copy = record;
        copy["kind"] = "Glossary";
        copy["region"] = "back";
        SectionEditor& editor = edit(window, copy);
        // Row 1, column 1 is the definition of Gate. An edited row loses its sourceId, since its
        // text no longer matches the paragraph it came from, while the Ward row keeps p9.
        editor.table->item(1, 1)->setText(QStringLiteral("A stone arch"));
        editor.save();
        EXPECT_FALSE(copy.contains("contentElements"));
        EXPECT_EQ(copy["entriesConfirmed"], Json(true));
        EXPECT_EQ(copy["entries"][0]["sourceId"], Json("p9")) << "an untouched row keeps what it knew";
        EXPECT_FALSE(copy["entries"][1].contains("sourceId"));
        EXPECT_EQ(copy["reviewed"], Json(true));
        // The record had no options; saving writes the spacing the editor holds, here 1.
        EXPECT_EQ(copy["options"]["spacing"], Json(1));
    }
    // Builds a fresh dialog, so nothing from the glossary editor above carries over. Its edits
    // went into the copy and left this record as it was.
    SectionEditor& editor = edit(window, record);
    // Split the first paragraph in two: the first half keeps its id, the second is a new draft.
    QTextCursor cursor(editor.content->document()->firstBlock());
    // Eight characters is the length of "It began", so the new block starts with the rest of the
    // sentence.
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 8);
    editor.content->setTextCursor(cursor);
    cursor.insertBlock();
    const Json drafted = editor.draft_elements();
    // The chapter's two paragraphs with the first one split give three elements.
    ASSERT_EQ(drafted.size(), 3u);
    EXPECT_EQ(drafted[0]["id"], Json("section:c1:p1"));
    EXPECT_EQ(drafted[0]["text"], Json("It began"));
    // The new half is numbered as a draft of its section. It becomes a BodyParagraph, although the
    // paragraph it was split from is a ChapterOpeningParagraph.
    EXPECT_EQ(drafted[1]["id"], Json("section:c1:draft:1"));
    EXPECT_EQ(drafted[1]["kind"], Json("BodyParagraph"));
    EXPECT_EQ(drafted[2]["id"], Json("section:c1:p2"));
    editor.save();
    // Unlike the untouched glossary above, the changed content is stored as elements, and that
    // also withdraws the confirmation of the entries.
    EXPECT_EQ(record["contentElements"], drafted);
    EXPECT_EQ(record["entriesConfirmed"], Json(false));
    EXPECT_FALSE(record.contains("entries")) << "a chapter keeps no entries";
    // The record came without a title, and the saved one is the kind name, not the "Chapter 1"
    // that small_book() gives the heading.
    EXPECT_EQ(record["title"], Json("Chapter"));
}

// The clipboard offers HTML with bold text and an image naming a local file beside a plain
// version. Just the plain text may reach the document.
TEST_F(SectionEditorTest, PastedRichTextArrivesAsPlainText) {
    StepWindow& window = open();
    window.book() = small_book();
    Json record = {{"id", "edition:matter:p"}, {"origin", "edition"}, {"region", "front"}, {"kind", "Dedication"},
                   {"reviewed", true}, {"content", ""}};
    SectionEditor& editor = edit(window, record);
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>For Mira</b><img src=\"file:///etc/hostname\">"));
    mime->setText(QStringLiteral("For Mira"));
    // The clipboard takes ownership of the mime data, which is why it is created with new and not
    // deleted here.
    QApplication::clipboard()->setMimeData(mime);
    editor.content->clear();
    editor.content->paste();
    EXPECT_EQ(editor.content->toPlainText(), QStringLiteral("For Mira"));
    const Json drafted = editor.draft_elements();
    // Comparing the whole run, not just its text, shows that no bold or font key came along.
    EXPECT_EQ(drafted[0]["runs"], Json::array({{{"text", "For Mira"}}}));
}

TEST_F(SectionEditorTest, CopyrightFieldsAndEmphasis) {
    StepWindow& window = open();
    window.book() = small_book();
    // The record's own fields hold no ISBN, so the editor has to take it from the window's front
    // fields. Saving then copies it into the record.
    window.data()["frontFields"] = {{"isbn", "978-1"}};
    Json record = {{"id", "edition:matter:c"}, {"origin", "edition"}, {"region", "front"}, {"kind", "Copyright"},
                   {"reviewed", true}, {"fields", {{"edition", "First Edition"}}}, {"content", "Rights."}};
    SectionEditor& editor = edit(window, record);
    EXPECT_EQ(editor.isbn->text(), QStringLiteral("978-1"));
    // The padding checks trimming on save. Since the value differs from the stored one, "First
    // Edition" moves to previousEdition.
    editor.edition->setText(QStringLiteral(" Second Edition "));

    editor.content->selectAll();
    editor.bold->click();
    EXPECT_TRUE(editor.bold->isChecked());
    // Selects the text again so that the second click acts on the run that has just become bold.
    editor.content->selectAll();
    editor.bold->click();
    EXPECT_FALSE(editor.bold->isChecked()) << "bold on bold text removes it";
    editor.save();
    EXPECT_EQ(record["fields"]["edition"], Json("Second Edition"));
    EXPECT_EQ(record["fields"]["previousEdition"], Json("First Edition"));
    EXPECT_EQ(record["fields"]["isbn"], Json("978-1"));
    EXPECT_EQ(record["content"], Json("Rights."));
    // Plain text carries no bold key at all, rather than one set to false.
    EXPECT_EQ(record["contentElements"][0]["runs"][0].contains("bold"), false);
}

// A flat one-byte-per-pixel picture: the 8000 by 6000 case takes about 48 MB in memory but
// compresses to a small file. The returned path is valid while the temporary folder exists.
QString write_png(const QTemporaryDir& folder, const QString& name, int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(180);
    const QString path = folder.filePath(name);
    image.save(path, "PNG");
    return path;
}

TEST_F(SectionEditorTest, PicturesAreCheckedAndStoredOnlyOnSave) {
    StepWindow& window = open();
    window.book() = small_book();
    QTemporaryDir folder;
    Json record = {{"id", "edition:matter:m"}, {"origin", "edition"}, {"region", "front"}, {"kind", "Maps"},
                   {"reviewed", true}, {"content", "The valley."}};
    SectionEditor& editor = edit(window, record);

    // Queues the answer to the file prompt that add_image() will open. A refused picture must show
    // a message and leave nothing pending.
    prompts->open_names = {write_png(folder, QStringLiteral("huge.png"), 8000, 6000)};
    editor.add_image();
    ASSERT_FALSE(prompts->shown.empty());
    EXPECT_EQ(prompts->shown.back().title, QStringLiteral("Cannot add image"));
    EXPECT_TRUE(editor.pending_images.empty());

    prompts->open_names = {write_png(folder, QStringLiteral("valley map.png"), 40, 30)};
    editor.add_image();
    ASSERT_EQ(editor.pending_images.size(), 1u);
    // Block 0 holds "The valley.", so the picture's placeholder line lands in block 1.
    EXPECT_EQ(editor.content->document()->findBlockByNumber(1).text(), QStringLiteral("[Image: valley map.png]"));
    // Pending pictures are keyed by the name they will have in the project, so the same key can be
    // looked up there before and after saving.
    const QString entry = editor.pending_images.begin()->first;
    EXPECT_TRUE(entry.startsWith(QStringLiteral("images/")));
    EXPECT_FALSE(window.session().project().extra.contains(to_std(entry))) << "nothing is stored before Save";
    // The placeholder line is drafted as a GraphicElement, not as a paragraph of text. Its alt
    // text is the file name without the extension.
    const Json drafted = editor.draft_elements();
    EXPECT_EQ(drafted[1]["kind"], Json("GraphicElement"));
    EXPECT_EQ(drafted[1]["alt_text"], Json("valley map"));
    editor.save();
    // Saving puts the picture in two places, the project's extra files and the window's resources,
    // and both must have it.
    EXPECT_TRUE(window.session().project().extra.contains(to_std(entry)));
    EXPECT_TRUE(window.resources().contains(to_std(entry)));
}

TEST_F(SectionEditorTest, NarrowDialogStacksRows) {
    StepWindow& window = open();
    window.book() = small_book();
    Json record = {{"id", "section:c1"}, {"kind", "Chapter"}, {"region", "body"}, {"origin", "manuscript"}};
    SectionEditor& editor = edit(window, record);
    EXPECT_FALSE(dialog_->windowIcon().pixmap(38, 38).isNull()) << "the program's icon";
    // The dialog has to be on screen, because isVisible() and the laid-out positions below mean
    // nothing for a dialog that was not shown.
    dialog_->show();
    // As the dialog widens, the tagline appears between 900 and 960, the type box joins the first
    // row between 960 and 1050, and the hint appears between 1050 and 1150. Moving one of these
    // limits past a listed width breaks its row.
    const struct {
        int width;
        bool type_on_first_row, hint, tagline;
    } cases[] = {{900, false, false, false}, {960, false, false, true}, {1050, true, false, true}, {1150, true, true, true}};
    for (const auto& each : cases) {
        dialog_->resize(each.width, 700);
        // Lets the resize and the layout that follows take effect before positions are read.
        QCoreApplication::processEvents();
        // Both positions are mapped to the dialog, so they can be compared whichever parents the
        // widgets have.
        const QPoint area = editor.area->mapTo(dialog_.get(), QPoint());
        const QPoint type = editor.type->mapTo(dialog_.get(), QPoint());
        EXPECT_EQ(area.y() == type.y(), each.type_on_first_row) << each.width;
        EXPECT_EQ(editor.preview_hint->isVisible(), each.hint) << each.width;
        EXPECT_EQ(dialog_->tagline->isVisible(), each.tagline) << each.width;
        // The Print and Read boxes share a row at the same widths at which the type box is on the
        // first row, so one column of the table serves both checks.
        const int print = editor.include.at(QStringLiteral("Print"))->mapTo(dialog_.get(), QPoint()).y();
        const int read = editor.include.at(QStringLiteral("Read"))->mapTo(dialog_.get(), QPoint()).y();
        EXPECT_EQ(print == read, each.type_on_first_row) << each.width;
    }
}

// Chapter two is opened, yet the count starts at page 1 and there is no page before it: the
// preview numbers the section by itself.
TEST_F(SectionEditorTest, PreviewShowsTheSectionAlone) {
    StepWindow& window = open();
    window.book() = small_book();
    Json record = {{"id", "section:c2"}, {"kind", "Chapter"}, {"region", "body"}, {"origin", "manuscript"}};
    SectionEditor& editor = edit(window, record);
    EXPECT_TRUE(editor.page_count->text().startsWith(QStringLiteral("Page 1 of "))) << editor.page_count->text().toStdString();
    EXPECT_FALSE(editor.previous->isEnabled());

    // Puts an unusable size straight into the window's data, past the widgets, so update_preview()
    // has to be called by hand. The page count then gives way to a message, and paging forward is
    // switched off.
    window.data()["setup"]["size"] = 99;
    editor.update_preview();
    EXPECT_TRUE(editor.page_count->text().startsWith(QStringLiteral("Preview needs review: ")));
    EXPECT_FALSE(editor.next->isEnabled());
}

}  // namespace
}  // namespace evrelle::format_workspace
