// The beta setup page in a window with the hub and the reader controller over a journal in its
// data folder: what it pre-fills from kept and stored setups and the manuscript's records, the
// preview, the refusals of both modes, the save's journal writes and where it leads afterwards.
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "beta/cover_images.h"
#include "beta/ui/beta_setup.h"
#include "beta/ui/dashboard_page.h"
#include "beta_ui/beta_window_test.h"
#include "beta/records/ordered_members.h"
#include "common/ids.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/document_format.h"
#include "shell/document_session.h"
#include "fixtures/pictures.h"
#include "reader_integration/beta_setup.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"
#include "support/window/author_profile.h"
#include "support/window/clipped_controls.h"
#include "workspace/workspace_plugins.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace evrelle::beta {
namespace {

// Stands for a beta read whose manuscript is not the one open in the window. It has the form of a
// canonical UUID, which the page needs for saving, as the test with "cloud-beta-7" shows.
constexpr const char* ELSEWHERE = "7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
// Shared by two refusals: a launch with both fields empty, and settings saved without a message,
// where the text names the title although one was entered.
constexpr const char* TITLE_AND_MESSAGE = "Enter a title and a welcome message before starting your beta read";

// Runs the setup page in a window over the journal store. Tests first call open(), then place rows
// with store_row() or a manuscript with saved_manuscript(), and then drive the page through its
// controls and methods. The window, store, registry and prompts come from the base class.
class BetaSetupTest : public window_testing::BetaWindowTest {
protected:
    void SetUp() override {
        BetaWindowTest::SetUp();
        // Replaces the hook with a counter, so a test can tell how often a launch reported its
        // manuscript.
        registry.edit<author_hub::BetaHubHooks>().remember_manuscript = [this](shell::MainWindow&) { ++remembered; };
    }

    // Has to come before the other helpers, which dereference the window.
    shell::MainWindow& open(const Json& profile = testing::signed_in_profile()) { return signed_in_window(profile); }

    // The open manuscript written and saved as a package; its project id.
    QString saved_manuscript() {
        type(*window->active_session(), QStringLiteral("The harbour lay quiet under the snow."));
        // The answer to the file prompt is queued before the save that asks for it.
        prompts->save_names.push_back(file(QStringLiteral("book.pmq")));
        EXPECT_TRUE(window->save(true));
        return ident(window->project());
    }

    // Shows the page for id in the hub and returns it; settings picks the mode for a beta read
    // that already exists. The hub keeps the page in a slot, so a test that calls this again for a
    // new page no longer uses the earlier reference.
    BetaReadSetup& page(const QString& id, bool settings = false) {
        BetaReadSetup* made = show_beta_setup(*window, id, settings);
        EXPECT_NE(made, nullptr);
        return *made;
    }

    // Writes a row straight into the journal, past the page and its checks.
    void store_row(const QString& id, const OrderedJson& setup = OrderedJson::object(), const char* state = "active") {
        QImage cover(QSize(4, 6), QImage::Format_RGB32);
        cover.fill(Qt::darkGreen);
        // The row's own title is "Salt Road" in each case, whatever title the setup holds. A test
        // that gives the setup another title can thus tell which of the two the page reads.
        store->save_beta_setup(id, QStringLiteral("Salt Road"), setup, image_bytes(cover));
        // A draft needs no second call: the row simply keeps the state it got from
        // save_beta_setup.
        if (QLatin1String(state) != QLatin1String("draft")) store->set_beta_state(id, QLatin1String(state));
    }

    author_hub::AuthorHub& hub() const { return *author_hub::bridge(*window)->hub; }
    bool shows_betas_page() const { return hub().stack()->currentIndex() == author_hub::AuthorHub::PAGE_BETAS; }
    // Returns null both when the slot is empty and when its page exists but another one is in
    // front, so a non-null result means that the page is on screen in the hub's stack.
    QWidget* shown_transient(author_hub::TransientSlot slot) const {
        QWidget* held = hub().transient_page(slot);
        return held && hub().stack()->currentWidget() == held ? held : nullptr;
    }
    // Finds a chip by its exact caption. The tests use the result without a check, so the name has
    // to match a chip on the page.
    static QPushButton* chip(const BetaReadSetup& setup, const char* name) {
        for (QPushButton* chip : setup.controls.focus_chips)
            if (chip->text() == QLatin1String(name)) return chip;
        return nullptr;
    }
    static QPushButton* button(const QWidget& page, const QString& text) {
        for (QPushButton* found : page.findChildren<QPushButton*>())
            if (found->text() == text) return found;
        return nullptr;
    }

    // Counts calls of the remember_manuscript hook since SetUp.
    int remembered = 0;
};

// Follows one id through three stages: values kept for the session without a journal row, the page
// refilled from them, and then a row in the journal that replaces them.
TEST_F(BetaSetupTest, AKeptSetupComesBackWholeAndAStoredOneTakesPrecedence) {
    open();
    const QString id = QLatin1String(ELSEWHERE);
    const QString cover = file(QStringLiteral("cover.png"));
    testing::write_bytes(cover, testing::picture_bytes(QSize(300, 450)));

    BetaReadSetup& first = page(id);
    first.controls.title_field->setText(QStringLiteral("Kept Title"));
    chip(first, "Pacing")->setChecked(true);
    first.controls.message_box->setPlainText(QStringLiteral("Hello readers"));
    first.controls.date_box->setChecked(true);
    first.controls.date_field->setDate(QDate(2027, 2, 3));
    first.controls.notes_box->setPlainText(QStringLiteral("Ask Ann about chapter 3"));
    // The chosen file is queued first, because upload_cover asks for it through the prompts.
    prompts->open_names.push_back(cover);
    first.upload_cover();
    EXPECT_EQ(prompts->open_titles.last(), "Choose Beta Read Cover");
    EXPECT_EQ(prompts->open_filters.last(), "Cover Images (*.png *.jpg *.jpeg *.webp)");
    // Without a launch and without a row, the values are only kept in the window's drafts, and the
    // hub returns to the Beta Reading page.
    first.save(false);
    EXPECT_FALSE(store->beta_project(id).has_value());
    EXPECT_TRUE(shows_betas_page());

    BetaReadSetup& kept = page(id);
    EXPECT_EQ(kept.controls.title_field->text(), "Kept Title");
    EXPECT_TRUE(chip(kept, "Pacing")->isChecked());
    EXPECT_FALSE(chip(kept, "Dialogue")->isChecked());
    EXPECT_EQ(kept.controls.message_box->toPlainText(), "Hello readers");
    EXPECT_TRUE(kept.controls.date_box->isChecked());
    EXPECT_EQ(kept.controls.date_field->date(), QDate(2027, 2, 3));
    EXPECT_EQ(kept.controls.notes_box->toPlainText(), "Ask Ann about chapter 3");
    EXPECT_EQ(kept.cover_mode, "upload");
    // The kept cover is the uploaded one: red on the left, blue on the right.
    EXPECT_EQ(kept.cover_image.pixelColor(10, kept.cover_image.height() / 2), QColor(Qt::red));
    EXPECT_EQ(kept.cover_image.pixelColor(kept.cover_image.width() - 10, kept.cover_image.height() / 2),
              QColor(Qt::blue));
    EXPECT_TRUE(kept.controls.summary->text().contains(QStringLiteral("Feb 3, 2027")));

    // The row is a draft and the kept values are still there, so this shows that any such row wins
    // over them. The two are not merged: the row names no focus, and "Pacing" comes back unticked.
    store_row(id, OrderedJson{{"title", "Stored Title"}, {"welcome_message", "Stored message"}}, "draft");
    BetaReadSetup& stored = page(id);
    EXPECT_EQ(stored.controls.title_field->text(), "Stored Title");
    EXPECT_EQ(stored.controls.message_box->toPlainText(), "Stored message");
    EXPECT_FALSE(chip(stored, "Pacing")->isChecked());
    // store_row saved a green cover with the row, but its setup says nothing about a cover, so the
    // uploaded one is gone and the mode is back at the placeholder.
    EXPECT_EQ(stored.cover_mode, "placeholder");

    // The kept setups belong to the signed-in account.
    registry.get<author_hub::BetaHubHooks>().clear_setup_drafts(*window);
    EXPECT_TRUE(setup_drafts(*window).empty());
}

TEST_F(BetaSetupTest, ScreenReadersNameEveryTextField) {
    open();
    BetaReadSetup& setup = page(QLatin1String(ELSEWHERE), true);
    const std::pair<QWidget*, const char*> fields[] = {
        {setup.controls.title_field, "Title *"},
        {setup.controls.author_field, "Author"},
        {setup.controls.request_box, "Anything specific you want readers to watch for?"},
        {setup.controls.message_box, "Message to Your Readers"},
        {setup.controls.notes_box, "Planning Notes"},
    };
    // Qt gives a text field no accessible name from text that merely stands near it, so each field
    // needs one of its own or through a label made its buddy.
    for (const auto& [field, name] : fields) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(read, nullptr) << name;
        EXPECT_EQ(read->text(QAccessible::Name), QString::fromUtf8(name));
    }
}

// A screen reader's focus action (AT-SPI GrabFocus) reaches the state choice, and its list still
// opens as a combo box's does.
TEST_F(BetaSetupTest, TheStateChoiceTakesFocusAndOpensThroughItsAccessibleActions) {
    open();
    BetaReadSetup& setup = page(QLatin1String(ELSEWHERE), true);
    QComboBox* state = setup.controls.state_box;
    QWidget* top = state->window();
    top->show();
    top->activateWindow();
    // A widget reports focus only while its window is active, so the test waits for activation
    // before it moves the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    // The focus starts in another field, so that hasFocus below proves the action moved it.
    setup.controls.title_field->setFocus();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(state);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ComboBox);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Beta read state"));
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("Active"));
    // A combo box that cannot be edited has one accessible child, its list.
    EXPECT_EQ(face->childCount(), 1);
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(state->hasFocus());
    // The press action toggles the list: the first call opens it and the second closes it. Showing
    // and hiding may take a few turns of the event loop, hence the waits of up to 5 seconds.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->view()->isVisible(); }, 5000));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state->view()->isVisible(); }, 5000));
}

TEST_F(BetaSetupTest, WithoutAnyCoverThePlaceholderFollowsTheTitle) {
    open();
    BetaReadSetup& setup = page(QLatin1String(ELSEWHERE));
    EXPECT_EQ(setup.cover_mode, "placeholder");
    // With no book cover to use, the button is disabled, and its tool tip must not be empty, so
    // the user is not left without a reason.
    EXPECT_FALSE(setup.controls.book_cover_button->isEnabled());
    EXPECT_FALSE(setup.controls.book_cover_button->toolTip().isEmpty());
    EXPECT_EQ(setup.controls.preview_title->text(), "Your beta read");
    // Only "Please do not share the manuscript" is expected of a new beta read's readers.
    QStringList ticked;
    for (const QCheckBox* box : setup.controls.expectation_boxes)
        if (box->isChecked()) ticked << box->text();
    EXPECT_EQ(ticked, QStringList{QStringLiteral("Please do not share the manuscript")});
    // A new page starts with the default message, which is why other tests can launch after
    // setting only a title.
    EXPECT_EQ(setup.controls.message_box->toPlainText(), to_qstring(reader::DEFAULT_MESSAGE));

    // Taken before typing, so that the comparison below proves the cover was redrawn and not only
    // the title text.
    const QImage before = setup.controls.cover_preview->pixmap().toImage();
    QTest::keyClicks(setup.controls.title_field, QStringLiteral("Harbour"));
    EXPECT_EQ(setup.controls.preview_title->text(), "Harbour");
    const QImage after = setup.controls.cover_preview->pixmap().toImage();
    EXPECT_NE(before, after);
    // The expected picture is built in the same steps, from the title, the author shown on the
    // page and the preview size, with the same smooth scaling.
    const QImage drawn = placeholder(QStringLiteral("Harbour"), setup.controls.author_field->text())
                             .scaled(BetaReadSetup::PREVIEW_WIDTH, BetaReadSetup::PREVIEW_HEIGHT, Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation);
    // QImage treats pictures of different formats as unequal, and the way through a pixmap can
    // change the format, so both are brought to one format first.
    EXPECT_EQ(after.convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32));
}

// 600 characters pass uncut and 601 lose the last one and gain an ellipsis. The emoji takes two
// UTF-16 units, so 601 of them have a QString length of 1,202; a cut at 600 units would leave 300
// faces instead of 600.
TEST_F(BetaSetupTest, ThePreviewCutsLongMessagesAtSixHundredCharacters) {
    const QString astral = QString::fromUcs4(U"\U0001F600");
    const struct {
        QString message;
        QString shown;
    } cases[] = {
        {QString(), QStringLiteral("Your welcome message will appear here.")},
        {QString(600, u'a'), QString(600, u'a')},
        {QString(601, u'a'), QString(600, u'a') + QStringLiteral("…")},
        // Characters are code points: a face beyond the first plane is one of them.
        {astral.repeated(601), astral.repeated(600) + QStringLiteral("…")},
    };
    for (const auto& c : cases) EXPECT_EQ(preview_message(c.message), c.shown) << c.message.size();
}

// "none", "not applicable", "unspecified" and an empty rating all count as undeclared, whatever
// their case. Only the rest are listed, with the level's case evened out, so "STRONG" reads
// "Strong". When nothing remains, the fallback sentence appears instead of an empty text.
TEST_F(BetaSetupTest, TheDeclarationsSummaryListsOnlyDeclaredCategories) {
    const struct {
        OrderedJson declarations;
        const char* summary;
    } cases[] = {
        {OrderedJson::object(), "No content categories declared yet."},
        {OrderedJson{{"ratings", {{"violence", "none"}, {"nudity", "None"}}}}, "No content categories declared yet."},
        {OrderedJson{{"ratings", {{"sexual_content", "mild"}, {"violence", "none"}, {"strong_language", "STRONG"}}}},
         "Sexual content: Mild\nStrong language: Strong"},
        {OrderedJson{{"ratings", {{"abuse", "not applicable"}, {"death_grief", "unspecified"}, {"self_harm", ""}}}},
         "No content categories declared yet."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(declarations_summary(c.declarations), c.summary) << c.declarations.dump();
}

TEST_F(BetaSetupTest, TheDeclarationsEditorRatesEveryCategoryAndKeepsThemUntilSaved) {
    open();
    BetaReadSetup& setup = page(QLatin1String(ELSEWHERE));
    // The step is filed under the dialog's title and plays the user: it changes the dialog's
    // controls and returns the result the dialog is closed with.
    prompts->steps[QStringLiteral("Beta Read Content Declarations")] = [](QDialog& dialog) {
        const QList<QComboBox*> choices = dialog.findChildren<QComboBox*>();
        EXPECT_EQ(choices.size(), 10);
        EXPECT_GE(dialog.minimumWidth(), 440);
        // The second list is the one for sexual content, as the summary below confirms. The level
        // is found by its stored value and not by the caption shown.
        choices[1]->setCurrentIndex(choices[1]->findData(QStringLiteral("moderate")));
        dialog.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("  A storm at sea.  "));
        return int(QDialog::Accepted);
    };
    setup.edit_declarations();
    EXPECT_EQ(setup.controls.declarations_line->text(), "Sexual content: Moderate");
    // All ten categories are written, the nine left alone too, while the summary names only the
    // one that was rated.
    EXPECT_EQ(setup.declarations["ratings"].size(), 10u);
    // The notes lose the spaces at both ends.
    EXPECT_EQ(setup.declarations["additionalNotes"], "A storm at sea.");
    // Accepting the dialog changes only the page's own values; the journal has no row until the
    // page is saved.
    EXPECT_FALSE(store->beta_project(QLatin1String(ELSEWHERE)).has_value());
}

// The title is filled in and the default message is already there, so the refusal can only come
// from the manuscript not being the open one.
TEST_F(BetaSetupTest, LaunchingAnotherManuscriptThanTheOpenOneStoresNothing) {
    open();
    saved_manuscript();
    BetaReadSetup& setup = page(QLatin1String(ELSEWHERE));
    setup.controls.title_field->setText(QStringLiteral("Harbour"));
    setup.save(true);
    EXPECT_EQ(setup.controls.error_line->text(), "Reopen this manuscript in Rudiz before starting its beta read.");
    EXPECT_FALSE(store->beta_project(QLatin1String(ELSEWHERE)).has_value());
}

TEST_F(BetaSetupTest, LaunchingTheOpenManuscriptStoresAnActiveBetaAndOpensItsDashboard) {
    open();
    const QString id = saved_manuscript();
    BetaReadSetup& setup = page(id);
    setup.controls.title_field->setText(QStringLiteral("Harbour"));
    chip(setup, "Dialogue")->setChecked(true);
    setup.save(true);
    // The error text is printed on failure, since it tells which check refused the launch.
    EXPECT_TRUE(setup.controls.error_line->text().isEmpty()) << setup.controls.error_line->text().toStdString();
    const std::optional<reader::BetaProject> row = store->beta_project(id);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->state, "active");
    EXPECT_EQ(row->title, "Harbour");
    const std::optional<Json> stored = parse_json(row->setup.toStdString());
    ASSERT_TRUE(stored.has_value());
    // Only the ticked chip is listed, under its caption.
    EXPECT_EQ((*stored)["focus"], Json::array({"Dialogue"}));
    EXPECT_EQ((*stored)["complete"], true);
    // One launch must report its manuscript exactly once.
    EXPECT_EQ(remembered, 1);
    // After a launch the dashboard's slot is in front, not the Beta Reading page that follows a
    // plain save.
    EXPECT_NE(shown_transient(author_hub::TransientSlot::BETA), nullptr);
}

// An imported novel: the manifest holds the file's name, the manuscript its title page.
TEST_F(BetaSetupTest, AnImportedManuscriptProposesItsTitlePageAndAuthorLine) {
    open();
    shell::DocumentSession& session = *window->active_session();
    QTextCursor cursor(window->editor()->core().document());
    cursor.movePosition(QTextCursor::Start);
    // Each call writes into the current block and then opens the next one. A new block inherits
    // the format of the one before, so the style is set every time; otherwise "Title" would run on
    // into the author line.
    const auto paragraph = [&cursor](const char* style, const char* text) {
        QTextBlockFormat format = cursor.blockFormat();
        format.setProperty(model::slot::PARAGRAPH_STYLE, QString::fromLatin1(style));
        cursor.setBlockFormat(format);
        cursor.insertText(QString::fromUtf8(text));
        cursor.insertBlock();
    };
    // The doubled space is deliberate: the proposed title has a single one.
    paragraph("Title", "The Keeper’s  Daughter");
    paragraph("Normal", "by Mara Quill");
    paragraph("Normal", "The harbour lay quiet under the snow.");
    model::ProjectRecord record = session.project();
    // The title equals the imported file's name without its ending, which marks it as a mere file
    // name, so the manuscript's title page is preferred.
    record.manifest["title"] = "novel";
    record.manifest["importSourceFilename"] = "novel.docx";
    // The changed record is put into the open session, where manuscript_context finds it; the
    // callback supplies no cursor.
    session.adopt_record(record, [](Json&) { return std::optional<QTextCursor>(); });
    const QString id = ident(window->project());

    const ManuscriptContext context = manuscript_context(*window, id);
    EXPECT_EQ(context.title, QStringLiteral("The Keeper’s Daughter"));
    // "by " is stripped from the line below the title, leaving the name alone.
    EXPECT_EQ(context.author, QStringLiteral("Mara Quill"));
    EXPECT_FALSE(context.author_from_profile);
    BetaReadSetup& setup = page(id);
    EXPECT_EQ(setup.controls.title_field->text(), QStringLiteral("The Keeper’s Daughter"));
    // The author came from the manuscript and not from the profile, so the field stays editable
    // and the typed name is what values() returns.
    EXPECT_FALSE(setup.controls.author_field->isReadOnly());
    setup.controls.author_field->setText(QStringLiteral("M. Quill"));
    EXPECT_EQ(member_text(setup.values(), "author"), QStringLiteral("M. Quill"));

    // A manifest title the author chose stands.
    record.manifest["title"] = "Salt";
    session.adopt_record(record, [](Json&) { return std::optional<QTextCursor>(); });
    // "Salt" differs from the file name "novel", so it counts as chosen and wins, although the
    // title page is still in the document.
    EXPECT_EQ(manuscript_context(*window, id).title, QStringLiteral("Salt"));
}

// Runs each refusal against one of three ids: the open manuscript without a row, a running beta
// read, and one whose removal was requested. After each, the error text, the typed values and the
// journal are compared with what stood before.
TEST_F(BetaSetupTest, RefusalsOfBothModesKeepTheValuesAndStoreNothing) {
    open();
    const QString current = saved_manuscript();
    const QString running = uid();
    store_row(running, OrderedJson{{"title", "Salt Road"}, {"welcome_message", "Hi"}});
    const QString removing = uid();
    store_row(removing, OrderedJson{{"title", "Salt Road"}, {"welcome_message", "Hi"}});
    // The request leaves the row in place, and both modes must refuse to save from then on.
    store->request_beta_removal(removing, QStringLiteral("Salt Road"));
    const struct {
        const char* name;
        QString id;
        bool settings;
        bool launch;
        QString title;
        QString message;
        QString error;
    } cases[] = {
        {"launch without a title", current, false, true, {}, QStringLiteral("Hi"),
         QStringLiteral("Enter a title before starting your beta read")},
        {"launch without a message", current, false, true, QStringLiteral("Harbour"), {},
         QStringLiteral("Enter a welcome message before starting your beta read")},
        {"launch without either", current, false, true, {}, {}, QLatin1String(TITLE_AND_MESSAGE)},
        {"settings without a title",
         running,
         true,
         false,
         {},
         QStringLiteral("Hi"),
         QStringLiteral("Enter a beta read title")},
        {"settings without a message",
         running,
         true,
         false,
         QStringLiteral("Harbour"),
         {},
         QLatin1String(TITLE_AND_MESSAGE)},
        {"settings awaiting removal", removing, true, false, QStringLiteral("Harbour"), QStringLiteral("Hi"),
         QStringLiteral("This beta read is awaiting removal or has been removed.")},
        {"setup awaiting removal", removing, false, false, QStringLiteral("Harbour"), QStringLiteral("Hi"),
         QStringLiteral("This beta read is awaiting removal or has been removed.")},
    };
    for (const auto& c : cases) {
        // Read before the page opens, so that a write made while opening would be noticed as well.
        const std::optional<reader::BetaProject> before = store->beta_project(c.id);
        BetaReadSetup& setup = page(c.id, c.settings);
        // A removed beta read says so as the page opens.
        if (c.id == removing) {
            EXPECT_EQ(setup.controls.error_line->text(), c.error) << c.name;
        }
        setup.controls.title_field->setText(c.title);
        // Set even when empty, because the page may have filled in a message itself.
        setup.controls.message_box->setPlainText(c.message);
        setup.save(c.launch);
        EXPECT_EQ(setup.controls.error_line->text(), c.error) << c.name;
        // The one missing field of a launch is marked.
        EXPECT_EQ(setup.controls.title_field->property("missing").toBool(),
                  c.launch && c.title.isEmpty() && !c.message.isEmpty())
            << c.name;
        EXPECT_EQ(setup.controls.title_field->text(), c.title) << c.name;
        EXPECT_EQ(setup.controls.message_box->toPlainText(), c.message) << c.name;
        const std::optional<reader::BetaProject> after = store->beta_project(c.id);
        EXPECT_EQ(after.has_value(), before.has_value()) << c.name;
        // The open manuscript has no row before or after, so the setups are compared only where
        // both exist.
        if (before && after) {
            EXPECT_EQ(after->setup, before->setup) << c.name;
        }
    }

    // Kept for this session, the same values need no check.
    BetaReadSetup& keep = page(current);
    keep.controls.title_field->clear();
    keep.controls.message_box->clear();
    // Keeping a setup without a row accepts empty fields: there is no error, the values go into
    // the session's drafts, and the journal stays untouched.
    keep.save(false);
    EXPECT_TRUE(keep.controls.error_line->text().isEmpty());
    EXPECT_EQ(setup_drafts(*window).count(current), 1u);
    EXPECT_FALSE(store->beta_project(current).has_value());
}

// An existing row decides where a plain save goes: the values are written to the journal and not
// to the session's drafts. The row's state must survive this, so "completed" does not fall back to
// a draft or become active.
TEST_F(BetaSetupTest, KeepingASetupWhoseRowExistsStoresItAndLeavesTheStateAlone) {
    open();
    const QString id = uid();
    store_row(id, OrderedJson{{"title", "Salt Road"}, {"genre", "Cozy Space Opera"}}, "completed");
    BetaReadSetup& setup = page(id);
    // A genre no longer offered is shown and kept.
    EXPECT_EQ(setup.controls.genre_box->currentText(), "Cozy Space Opera");
    setup.controls.title_field->setText(QStringLiteral("Salt Road, Revised"));
    setup.save(false);
    EXPECT_TRUE(setup.controls.error_line->text().isEmpty()) << setup.controls.error_line->text().toStdString();
    const std::optional<reader::BetaProject> row = store->beta_project(id);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->state, "completed");
    EXPECT_EQ(row->title, "Salt Road, Revised");
    // The unknown genre has to survive the whole round from the row through the page and back, not
    // just be displayed.
    EXPECT_TRUE(row->setup.contains(QStringLiteral("Cozy Space Opera")));
    EXPECT_TRUE(setup_drafts(*window).empty());
    EXPECT_TRUE(shows_betas_page());
}

// Follows the way a user takes: from the dashboard's button to the settings, and back to the
// dashboard after saving.
TEST_F(BetaSetupTest, SettingsOpenFromTheDashboardAndSaveTheChosenState) {
    open();
    const QString id = uid();
    store_row(id, OrderedJson{{"title", "Salt Road"}, {"welcome_message", "Hi"}}, "active");
    author_hub::ProjectPtr record = author_hub::make_project(id, QStringLiteral("Salt Road"));
    record->kind = author_hub::AuthorProjectKind::BETA;
    BetaDashboard* dashboard = show_dashboard(*window, record);
    ASSERT_NE(dashboard, nullptr);
    // Both timers are stopped so that no poll or refresh runs in the middle of the test.
    dashboard->result_poll->stop();
    dashboard->refresh_timer->stop();
    QPushButton* settings_button = button(*dashboard, QStringLiteral("Beta Read Settings"));
    ASSERT_NE(settings_button, nullptr);
    EXPECT_TRUE(settings_button->isEnabled());
    settings_button->click();

    // The hub holds the scroll area, and the setup page is the widget inside it, so two casts are
    // needed to reach the page.
    auto* area = qobject_cast<QScrollArea*>(shown_transient(author_hub::TransientSlot::BETA_SETUP));
    ASSERT_NE(area, nullptr);
    auto* setup = qobject_cast<BetaReadSetup*>(area->widget());
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->settings);
    // The settings page has no navigation button of its own; the one for the Beta Reading page
    // stays checked.
    EXPECT_TRUE(hub().nav_buttons()[author_hub::AuthorHub::PAGE_BETAS]->isChecked());
    EXPECT_EQ(setup->controls.state_box->currentData().toString(), "active");
    // The choice is made by the stored value, so the test does not depend on the caption.
    setup->controls.state_box->setCurrentIndex(setup->controls.state_box->findData(QStringLiteral("completed")));
    setup->controls.notes_box->setPlainText(QStringLiteral("Only mine"));
    setup->save(false);
    EXPECT_TRUE(setup->controls.error_line->text().isEmpty()) << setup->controls.error_line->text().toStdString();
    EXPECT_EQ(store->beta_project(id)->state, "completed");
    // The planning notes end up in the row's instructions.
    EXPECT_EQ(store->beta_project(id)->instructions, "Only mine");
    EXPECT_NE(shown_transient(author_hub::TransientSlot::BETA), nullptr);

    // Removed elsewhere meanwhile: going back shows the Beta Reading page.
    BetaReadSetup& again = page(id, true);
    // The row is deleted after the page has opened, so back() has to look at the journal again:
    // without a row there is no dashboard to return to.
    store->delete_beta_project(id);
    again.back();
    EXPECT_TRUE(shows_betas_page());
}

// An unverified email address blocks both saving and deleting. The row has a title and a message,
// so neither refusal can come from a missing field.
TEST_F(BetaSetupTest, AnAccountThatIsNotReadySaysWhatIsMissing) {
    open(Json{{"account", {{"accountId", "acct-1"}, {"emailVerified", false}}}});
    const QString id = uid();
    store_row(id, OrderedJson{{"title", "Salt Road"}, {"welcome_message", "Hi"}}, "active");
    BetaReadSetup& setup = page(id, true);
    // The state is changed first, so that the unchanged "active" below proves nothing was written.
    setup.controls.state_box->setCurrentIndex(setup.controls.state_box->findData(QStringLiteral("archived")));
    setup.save(false);
    EXPECT_EQ(setup.controls.error_line->text(), "Verify your email address to continue.");
    EXPECT_EQ(store->beta_project(id)->state, "active");
    int removals = 0;
    // The removal dialog is replaced by a counter, which has to stay at zero: the account is
    // checked before the dialog opens.
    registry.edit<author_hub::BetaHubHooks>().show_beta_removal = [&removals](shell::MainWindow&, const QString&,
                                                                              const QString&) { ++removals; };
    // Cleared so that the same sentence below has to come from the delete and not from the save
    // before it.
    setup.controls.error_line->clear();
    setup.delete_beta_read();
    EXPECT_EQ(setup.controls.error_line->text(), "Verify your email address to continue.");
    EXPECT_EQ(removals, 0);
}

// The dialog gets the title now in the field, although it was not saved and the row still says
// "Salt Road". The markup is passed on unescaped.
TEST_F(BetaSetupTest, DeleteOpensTheRemovalDialogWithTheTitleAsTyped) {
    open();
    const QString id = uid();
    store_row(id, OrderedJson{{"title", "Salt Road"}, {"welcome_message", "Hi"}}, "active");
    std::vector<std::pair<QString, QString>> removals;
    registry.edit<author_hub::BetaHubHooks>().show_beta_removal =
        [&removals](shell::MainWindow&, const QString& document, const QString& title) {
            removals.emplace_back(document, title);
        };
    BetaReadSetup& setup = page(id, true);
    setup.controls.title_field->setText(QStringLiteral("<b>Salt</b> Road"));
    setup.delete_beta_read();
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].first, id);
    EXPECT_EQ(removals[0].second, "<b>Salt</b> Road");
}

TEST_F(BetaSetupTest, CoversAreDecodedOnlyUnderThePictureRules) {
    open();
    const QString id = uid();
    // A publishing draft's cover lies in this folder under the manuscript's id with the ending
    // ".cover".
    const QString folder = author_hub::publish_drafts_folder(*window);
    // A draft's cover may come from the service: a side past 4,096 pixels is refused.
    testing::write_bytes(folder + QLatin1Char('/') + id + QStringLiteral(".cover"),
                         testing::picture_bytes(QSize(4097, 2)));
    // The picture is 4,097 × 2, about 8,000 pixels in all, so it is the length of the side that
    // refuses it and not the area. The refusal leaves a null image and no error.
    EXPECT_TRUE(manuscript_context(*window, id).cover.isNull());
    testing::write_bytes(folder + QLatin1Char('/') + id + QStringLiteral(".cover"),
                         testing::picture_bytes(QSize(40, 60)));
    EXPECT_FALSE(manuscript_context(*window, id).cover.isNull());

    BetaReadSetup& setup = page(id);
    // With a usable draft cover the page starts with the book's own cover and enables its button.
    EXPECT_EQ(setup.cover_mode, "book");
    EXPECT_TRUE(setup.controls.book_cover_button->isEnabled());
    // Chosen files whose header claims more than 40 megapixels, and one that is no picture.
    const QString too_large = QStringLiteral("This cover is too large. Choose a picture of at most 40 million pixels, "
                                             "30,000 pixels on a side and 64 MB.");
    const QString huge = file(QStringLiteral("huge.png"));
    // 6325 × 6325 is 40,005,625 pixels, just over the limit of 40 million; 6324 × 6324 would be
    // 39,992,976 and pass.
    testing::write_bytes(huge, testing::png_claiming(6325, 6325));
    const QString square = file(QStringLiteral("square.png"));
    // A side of 16,000 is within the 30,000 allowed, but the picture comes to 256 million pixels,
    // so the limits on sides and on area have to be checked separately.
    testing::write_bytes(square, testing::png_claiming(16000, 16000));
    const QString text = file(QStringLiteral("notes.png"));
    testing::write_bytes(text, QByteArray("not a picture"));
    const std::pair<QString, QString> cases[] = {
        {huge, too_large}, {square, too_large}, {text, QStringLiteral("Choose a readable PNG, JPEG, or WebP cover.")}};
    for (const auto& [chosen, refusal] : cases) {
        // Cleared each time, because the first two files give the same text and an old message
        // would otherwise pass for a new one.
        setup.controls.error_line->clear();
        prompts->open_names.push_back(chosen);
        setup.upload_cover();
        EXPECT_EQ(setup.controls.error_line->text(), refusal) << chosen.toStdString();
        // Also beside the cover buttons, in the same card.
        EXPECT_EQ(setup.controls.cover_error->text(), setup.controls.error_line->text());
        EXPECT_FALSE(setup.controls.cover_error->isHidden());
        // A refused file leaves the cover choice as it was.
        EXPECT_EQ(setup.cover_mode, "book");
    }
}

// Both files exist under the id's name and hold a usable title and cover, so the empty context
// shows that the id was refused before it became part of a path, not that the files were missing.
TEST_F(BetaSetupTest, AnIdentThatIsNoCanonicalUuidNamesNoFile) {
    open();
    const QString id = QStringLiteral("cloud-beta-7");
    const QString folder = author_hub::publish_drafts_folder(*window);
    testing::write_bytes(folder + QStringLiteral("/cloud-beta-7.json"),
                         QByteArray(R"({"projectId": "cloud-beta-7", "workDetails": {"title": "From a file"}})"));
    testing::write_bytes(folder + QStringLiteral("/cloud-beta-7.cover"), testing::picture_bytes(QSize(40, 60)));
    const ManuscriptContext context = manuscript_context(*window, id);
    EXPECT_TRUE(context.title.isEmpty());
    EXPECT_TRUE(context.cover.isNull());

    BetaReadSetup& setup = page(id, true);
    setup.controls.title_field->setText(QStringLiteral("Cloud beta"));
    setup.save(false);
    // The page opens even for such an id and takes a title; saving is what refuses it, and no row
    // is made.
    EXPECT_EQ(setup.controls.error_line->text(), "Invalid identifier");
    EXPECT_FALSE(store->beta_project(id).has_value());
}

TEST_F(BetaSetupTest, ColumnsStackBelowNineHundredPixelsAndChipsStandThreeARow) {
    open();
    BetaReadSetup& setup = page(uid());
    auto* area = qobject_cast<QScrollArea*>(hub().transient_page(author_hub::TransientSlot::BETA_SETUP));
    // takeWidget passes ownership to the caller, hence the unique_ptr. Outside the scroll area the
    // page can be given an exact width, which the area's viewport would otherwise decide.
    std::unique_ptr<QWidget> owned(area->takeWidget());
    // 899 and 900 are the two sides of the step, and 640 after 1,200 checks that the columns stack
    // again when the page narrows.
    for (const auto& [width, stacked] :
         {std::pair{899, true}, std::pair{900, false}, std::pair{1200, false}, std::pair{640, true}}) {
        setup.resize(width, 2400);
        setup.show();
        // The layout settles while events are processed, so positions and clipping are measured
        // only after this.
        QApplication::processEvents();
        EXPECT_EQ(setup.stacked(), stacked) << width;
        EXPECT_EQ(test_support::clipped_controls(setup), QStringList()) << width;
    }
    // The first and third chips share a row, and the fourth starts the next one below the first,
    // which makes three to a row.
    EXPECT_EQ(setup.controls.focus_chips[0]->y(), setup.controls.focus_chips[2]->y());
    EXPECT_GT(setup.controls.focus_chips[3]->y(), setup.controls.focus_chips[0]->y());
    EXPECT_EQ(setup.controls.focus_chips[3]->x(), setup.controls.focus_chips[0]->x());
    EXPECT_EQ(setup.controls.date_field->displayFormat(), "MMM d, yyyy");
    // The proposed deadline is 30 days from today, but it stays disabled until the box is ticked.
    EXPECT_EQ(setup.controls.date_field->date(), QDate::currentDate().addDays(30));
    EXPECT_FALSE(setup.controls.date_field->isEnabled());
    setup.controls.date_box->setChecked(true);
    EXPECT_TRUE(setup.controls.date_field->isEnabled());
}

}  // namespace
}  // namespace evrelle::beta
