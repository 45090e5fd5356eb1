// The Manage Listing page: what a save refuses before sending, a local book's draft as the page
// reads and writes it (the book's own file, under the draft's lock, the open manuscript's wizard
// following it), and a published book's listing over a scripted service.
#include "author_hub/file_locks.h"
#include "common/json_writer.h"
#include "publish/draft_rules.h"
#include "publish/draft_store.h"
#include "publish/listing_page.h"
#include "shell/main_window.h"
#include "step_screen_fixture.h"
#include "support/account_client/service_client.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// One message covers a bad price and a bad currency, so the table below cannot tell which of the
// two caused a refusal.
const QString PRICE_REFUSAL = QStringLiteral("Enter a non-negative price and a three-letter currency code.");

TEST(ListingRefusal, PriceAndCurrencyThenConfirmationThenLength) {
    // Exactly at the limit, which is still accepted; rows that add one more character are refused.
    const QString ten_thousand(LISTING_TEXT_LIMIT, QLatin1Char('d'));
    QString wide;
    // This character takes two UTF-16 units, so the finished text has a QString size of twice the
    // limit while holding exactly the limit in code points.
    for (int i = 0; i < LISTING_TEXT_LIMIT; ++i) wide += QString::fromUcs4(U"\U0001F600", 1);
    struct Case {
        QString price;
        QString currency;
        bool confirmed;
        QString description;
        QString refusal;  // empty: accepted
    };
    const QString unconfirmed = QStringLiteral("Review and confirm the content declarations before saving.");
    const QString too_long = QStringLiteral("Description and content notes must each be under 10,000 characters.");
    // Rows with two faults fix the order of the rules: "bad" without confirmation reports the
    // price, and an overlong text without confirmation reports the confirmation. The price rows
    // allow 99999.99 but not 123456.00, and refuse a third decimal, a bare trailing point, a comma
    // and full-width digits. "ÉUR" shows that three letters are not enough unless they are plain
    // ones.
    const std::vector<Case> cases = {
        {"99999.99", "USD", true, "", ""},
        {"0", "EUR", true, ten_thousand, ""},
        {"4.5", "GBP", true, wide, ""},  // code points, not UTF-16 units
        {"123456.00", "USD", true, "", PRICE_REFUSAL},
        {"1.234", "USD", true, "", PRICE_REFUSAL},
        {"-1.00", "USD", true, "", PRICE_REFUSAL},
        {"1,50", "USD", true, "", PRICE_REFUSAL},
        {"", "USD", true, "", PRICE_REFUSAL},
        {"１２", "USD", true, "", PRICE_REFUSAL},
        {"1.", "USD", true, "", PRICE_REFUSAL},
        {"1.00", "US", true, "", PRICE_REFUSAL},
        {"1.00", "ÉUR", true, "", PRICE_REFUSAL},
        {"1.00", "USD", false, ten_thousand + "d", unconfirmed},
        {"bad", "USD", false, "", PRICE_REFUSAL},
        {"1.00", "USD", true, ten_thousand + "d", too_long},
    };
    for (const Case& c : cases) {
        // An accepted listing returns no value, which becomes the empty string the table uses for
        // "accepted".
        EXPECT_EQ(listing_refusal(c.price, c.currency, c.confirmed, c.description, QString()).value_or(QString()), c.refusal)
            << c.price.toStdString() << " " << c.currency.toStdString();
    }
    // The last argument is the content notes, held to the same limit on their own: the description
    // is empty here.
    EXPECT_EQ(listing_refusal("1.00", "USD", true, QString(), ten_thousand + "n"), too_long);
}

// Loads and saves finish while the event loop runs, so this keeps it running until the page has
// nothing pending. Reading the form earlier would see the state before the answer. It gives false
// on a timeout, which is why callers wrap it in ASSERT_TRUE.
bool settled(ListingPage& page) { return QTest::qWaitFor([&] { return !page.pending(); }, evrelle::testing::scaled(10000)); }

// Gives a null value both for a file that cannot be opened and for one that is not valid JSON.
Json read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return parse_json(file.readAll()).value_or(nullptr);
}

// A failed ASSERT leaves only this helper, not the test that called it, and it requires the helper
// to return void. Truncating matters when the new text is shorter than the old.
void write_file(const QString& path, const Json& value) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(encoded(value));
}

class LocalListingTest : public evrelle::testing::StepScreenTest {
protected:
    // A book other than the open manuscript. The empty third field means it has no publication, so
    // the page works on the draft file instead of the service.
    ListingBook other_book() { return {QStringLiteral("book-b"), QStringLiteral("Book B"), {}, {}}; }
    QString folder_path() { return _publish_state_directory(window()); }
    QString path_of(const QString& project_id) { return draft_file_path(folder_path(), project_id); }
    // Fills what a save needs and presses Save Listing.
    static void save(ListingPage& page, const QString& price) {
        // The lower-case currency and the padded description are deliberate: the saved draft must
        // hold "EUR" and "A listing.". The confirmation has to be ticked before the click, or the
        // save is refused.
        page.price()->setText(price);
        page.currency()->setText(QStringLiteral("eur"));
        page.description()->setPlainText(QStringLiteral("  A listing.  "));
        page.ratings()[0]->setCurrentText(QStringLiteral("strong"));
        page.confirmation()->setChecked(true);
        page.save_button()->click();
    }
};

TEST_F(LocalListingTest, ALocalBookLoadsAndSavesItsOwnDraftFile) {
    // The draft holds things the page does not edit, such as the current step, the genre and the
    // Content Check result. They must come through the save unchanged, which a save that wrote
    // only its own fields would not achieve.
    write_file(path_of("book-b"), {{"projectId", "book-b"},
                                   {"currentStep", "cover"},
                                   {"pricing", {{"price", "3.50"}, {"saleType", "paid"}}},
                                   {"workDetails", {{"blurb", "Old."}, {"genre", "Fantasy"}}},
                                   {"contentDeclaration",
                                    {{"ratings", {{"violence", "mild"}, {"abuse", "sideways"}}},
                                     {"contentCheck", {{"ran", true}}}}}});
    ListingPage page(window(), other_book());
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page.status()->text(), "Update price, description and declarations here.");
    EXPECT_EQ(page.price()->text(), "3.50");
    // The draft names no currency, so the page falls back to USD.
    EXPECT_EQ(page.currency()->text(), "USD");
    EXPECT_EQ(page.description()->toPlainText(), "Old.");
    EXPECT_EQ(page.ratings()[0]->currentText(), "mild");
    for (QWidget* published_only : {static_cast<QWidget*>(page.reader_support()), static_cast<QWidget*>(page.discover()),
                                    static_cast<QWidget*>(page.discover_button())}) {
        EXPECT_FALSE(published_only->isEnabled());
    }

    // A disabled box can still be ticked from code, so the save really does have a value here that
    // it must leave out.
    page.reader_support()->setChecked(true);  // never stored for a local book
    save(page, "12");
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page.status()->text(), "Listing saved.");
    const Json draft = read_file(path_of("book-b"));
    // The draft had no version before; the save adds it.
    EXPECT_EQ(draft["draftVersion"], 1);
    EXPECT_EQ(draft["currentStep"], "cover");
    // The blurb is replaced, the genre is kept, and the title, absent from the draft, is filled in
    // from the book.
    EXPECT_EQ(draft["workDetails"], (Json{{"blurb", "A listing."}, {"genre", "Fantasy"}, {"title", "Book B"}}));
    EXPECT_EQ(draft["pricing"], (Json{{"price", "12"}, {"currency", "EUR"}, {"saleType", "paid"}}));
    EXPECT_EQ(draft["contentDeclaration"]["contentCheck"], (Json{{"ran", true}}));
    EXPECT_EQ(draft["contentDeclaration"]["ratings"]["violence"], "strong");
    EXPECT_EQ(draft["contentDeclaration"]["authorConfirmed"], true);
    // Searches the whole text of the draft, so either name would be found at whatever depth it had
    // been stored.
    EXPECT_FALSE(draft.dump().find("readerSupport") != std::string::npos || draft.dump().find("discover") != std::string::npos);

    // The open manuscript's draft was not touched by another book's listing.
    EXPECT_FALSE(QFile::exists(_publish_state_path(window())));
}

TEST_F(LocalListingTest, TheOpenManuscriptsWizardTakesTheSavedListing) {
    // Using the open manuscript's own id makes the page and the wizard share one draft.
    const QString own = _publish_project_id(window());
    state().sections["pricing"] = {{"saleType", "paid"}, {"price", "1.00"}};
    state().sections["workDetails"] = {{"title", "Mine"}};
    // The wizard's values go to disk first, because the page loads the draft from its file.
    ASSERT_TRUE(_persist_publication_draft(window(), QStringLiteral("pricing")));
    ListingPage page(window(), {own, QStringLiteral("Mine"), {}, {}});
    ASSERT_TRUE(settled(page));
    save(page, "7.25");
    ASSERT_TRUE(settled(page));
    // The wizard's copy in memory has to change along with the file. If it still held 1.00, the
    // wizard save below would write the old price back over the 7.25 from the listing.
    EXPECT_EQ(state().sections["pricing"]["price"], "7.25");
    EXPECT_EQ(state().sections["workDetails"]["blurb"], "A listing.");
    // A later wizard save keeps the listing's values.
    ASSERT_TRUE(_persist_publication_draft(window(), QStringLiteral("pricing")));
    EXPECT_EQ(read_file(_publish_state_path(window()))["pricing"]["price"], "7.25");
}

TEST_F(LocalListingTest, TheSaveReadsTheDraftInsideItsLockAndReloadWaitsForIt) {
    write_file(path_of("book-b"), {{"projectId", "book-b"}});
    ListingPage page(window(), other_book());
    ASSERT_TRUE(settled(page));
    {
        // The wizard holds the draft: the listing's read waits for its write.
        const auto held = author_hub::lock_file(path_of("book-b"));
        save(page, "2.00");
        // Long enough for a save that ignored the lock to finish and show up in the next line.
        QTest::qWait(300);
        EXPECT_TRUE(page.pending());
        EXPECT_EQ(page.status()->text(), "Saving listing…");
        EXPECT_FALSE(page.reload_button()->isEnabled());
        page.load_listing();  // ignored while the save runs
        EXPECT_EQ(page.status()->text(), "Saving listing…");
        // Puts in a rights section that the page never saw when it loaded. The file object is
        // declared after the lock, so it is destroyed first: the text is flushed and closed before
        // the waiting save can read it.
        QFile file(path_of("book-b"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(encoded(Json{{"projectId", "book-b"}, {"rights", {{"authorityConfirmed", true}}}}));
    }
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page.status()->text(), "Listing saved.");
    const Json draft = read_file(path_of("book-b"));
    // Both changes survive only if the save reads the draft after getting the lock. Merging into
    // the copy from the first load would keep the price of 2.00 but lose the rights confirmation.
    EXPECT_EQ(draft["rights"]["authorityConfirmed"], true);
    EXPECT_EQ(draft["pricing"]["price"], "2.00");
}

TEST_F(LocalListingTest, AFailedLoadLeavesTheFormDisabledUntilReloadSucceeds) {
    // A file where the drafts folder belongs: neither the folder nor the draft can be had.
    const QString drafts = QDir(window().location()).filePath("publishing-drafts");
    // Any existing folder has to go first, since a file cannot be opened for writing where a
    // folder stands.
    QDir(drafts).removeRecursively();
    write_file(drafts, Json::object());
    ListingPage page(window(), other_book());
    ASSERT_TRUE(settled(page));
    EXPECT_TRUE(page.status()->text().startsWith("Could not load listing. ")) << page.status()->text().toStdString();
    EXPECT_FALSE(page.price()->isEnabled());
    EXPECT_FALSE(page.save_button()->isEnabled());
    // Reload stays usable after a failed load, as it is the way back to a working form.
    EXPECT_TRUE(page.reload_button()->isEnabled());
    // With the file out of the way the folder can be made again. The book still has no draft,
    // which counts as a successful load with the default price, not as a failure.
    QFile::remove(drafts);
    page.reload_button()->click();
    ASSERT_TRUE(settled(page));
    EXPECT_TRUE(page.price()->isEnabled());
    EXPECT_EQ(page.price()->text(), "0.00");
}

TEST_F(LocalListingTest, CategoriesStandInTwoColumnsFromSevenHundredSixtyPixels) {
    ListingPage page(window(), other_book());
    // Shown first, because Qt holds back the resize event of a hidden widget until it is shown,
    // and the columns would not follow the new width.
    page.show();
    page.resize(759, 600);
    EXPECT_EQ(page.category_columns(), 1);
    page.resize(760, 600);
    EXPECT_EQ(page.category_columns(), 2);
    EXPECT_EQ(page.confirmation()->accessibleName(), "Confirm content declarations are accurate");
    EXPECT_EQ(page.save_button()->objectName(), "SaveListing");
    // The columns do not depend on the loaded listing, so the wait comes last; it lets the load
    // finish before the page is destroyed.
    ASSERT_TRUE(settled(page));
}

class PublishedListingTest : public evrelle::testing::ServiceClientTest {
protected:
    // The publishing hooks are installed before the window is created with a pointer to the
    // registry, and the author is signed up last. The returned account id lets a test describe a
    // book as the signed-in author's own.
    void SetUp() override {
        evrelle::testing::ServiceClientTest::SetUp();
        evrelle::testing::ensure_bundled_fonts();
        publish::install(registry_);
        window_ = std::make_unique<shell::MainWindow>(folder_.filePath("data"), false,
                                                      shell::WindowOptions{test_support::manual_timings(), prompts_, &registry_});
        account_id_ = sign_up_author();
    }
    void TearDown() override {
        if (window_) test_support::close_window(*window_);
    }
    // Scripts the reply for one path of the publication. It names no request method, so the same
    // "listing" call serves a load or a save, and it has to come before whatever sends the
    // request.
    void answer(const std::string& action, const Json& body, int status = 200) {
        service_.fault(Json{{"path", "/author/publications/pub-1/" + action}, {"status", status}, {"body", body.dump()}});
    }
    // A complete, valid answer. An entry in extra replaces the top-level entry of the same name as
    // a whole, without merging what is inside it.
    static Json result(const Json& extra = Json::object()) {
        Json answer = {{"revision", 4},
                       {"listing", {{"price", "5.00"}, {"currency", "USD"}, {"readerSupportEnabled", true}}},
                       {"discovery", {{"version", "v9"}, {"listed", true}}}};
        answer.update(extra);
        return answer;
    }
    ListingBook book(const QString& author_id = {}) { return {"local-1", "Salt", "pub-1", author_id}; }

    // Members are destroyed in reverse order, so the window goes before the registry and the data
    // folder it was given. Moving it above them would leave it pointing at destroyed objects.
    QTemporaryDir folder_;
    Registry registry_;
    std::shared_ptr<test_support::ScriptedPrompts> prompts_ = std::make_shared<test_support::ScriptedPrompts>();
    std::unique_ptr<shell::MainWindow> window_;
    QString account_id_;
};

TEST_F(PublishedListingTest, PolicyReviewDecidesThePriceFieldAndTheStatus) {
    struct Case {
        Json review;
        bool price_editable;
        QString price;
        QString status_start;
    };
    // The service sends a price of 5.00 in each row. A free-only category alone shows 0.00 and
    // locks the field, but together with an existing paid conflict the field keeps 5.00 and stays
    // editable, so the author can settle it.
    const std::vector<Case> cases = {
        {Json::object(), true, "5.00", "Update price, description"},
        {{{"freeOnly", true}}, false, "0.00", "Free to Read — this category"},
        {{{"freeOnly", true}, {"legacyPaidConflict", true}}, true, "5.00", "This existing paid short work needs your review."},
        {{{"sampleBoundaryRequired", true}}, true, "5.00", "Your existing paid novel and buyer access are unchanged."},
    };
    for (const Case& c : cases) {
        // Scripted before the page is made, because constructing the page already starts the load.
        answer("listing", result({{"policyReview", c.review}}));
        ListingPage page(*window_, book());
        ASSERT_TRUE(settled(page));
        EXPECT_EQ(page.price()->isEnabled(), c.price_editable) << c.review.dump();
        EXPECT_EQ(page.price()->text(), c.price) << c.review.dump();
        EXPECT_TRUE(page.status()->text().startsWith(c.status_start)) << page.status()->text().toStdString();
        EXPECT_TRUE(page.reader_support()->isChecked());
        EXPECT_TRUE(page.discover()->isChecked());
        EXPECT_TRUE(page.discover_button()->isEnabled());
    }
}

TEST_F(PublishedListingTest, FailuresAreToldInTheStatusLine) {
    answer("listing", Json{{"error", {{"message", "Listing <b>unavailable</b>."}}}}, 503);
    ListingPage page(*window_, book());
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page.status()->text(), "Could not load listing. Listing <b>unavailable</b>.");
    // Plain text makes the label show markup from the service as characters; with automatic
    // detection QLabel could render the <b>.
    EXPECT_EQ(page.status()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(page.save_button()->isEnabled());

    // A good load has to come first, since the failed one left the save button disabled.
    answer("listing", result());
    page.reload_button()->click();
    ASSERT_TRUE(settled(page));
    answer("listing", Json{{"error", {{"message", "This listing was changed elsewhere. Reload it and try again."}}}}, 409);
    page.confirmation()->setChecked(true);
    page.save_button()->click();
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page.status()->text(), "Could not save listing. This listing was changed elsewhere. Reload it and try again.");
    // Unlike a failed load, a failed save leaves the form usable, so what the author typed can be
    // sent again.
    EXPECT_TRUE(page.save_button()->isEnabled());
    const Json seen = take_requests();
    // The revision 4 that came with the loaded listing must go back with the save, so the service
    // can tell whether the listing has changed since. The recorded requests include loads too,
    // hence the test for POST; a body that is not JSON becomes null and does not match.
    const bool sent_revision = std::any_of(seen.begin(), seen.end(), [](const Json& request) {
        return request["method"] == "POST" && parse_json(request["body"].get<std::string>()).value_or(Json())["revision"] == 4;
    });
    EXPECT_TRUE(sent_revision);

    // A listing the service holds empty is not shown as blank choices that a save would publish.
    answer("listing", Json{{"revision", 5}, {"listing", Json::object()}});
    page.reload_button()->click();
    ASSERT_TRUE(settled(page));
    EXPECT_TRUE(page.status()->text().startsWith("Could not load listing. Evrelle has no stored listing")) << page.status()->text().toStdString();
    // The form was usable before this reload, so these lines show that a failed load disables it
    // again and does not just leave it as it was.
    EXPECT_FALSE(page.save_button()->isEnabled());
    EXPECT_FALSE(page.price()->isEnabled());
    EXPECT_TRUE(page.reload_button()->isEnabled());

    // Another account owns the book: nothing of the listing is asked for.
    ListingPage foreign(*window_, book(QStringLiteral("someone-else")));
    ASSERT_TRUE(settled(foreign));
    EXPECT_EQ(foreign.status()->text(), QStringLiteral("Could not load listing. ") + ACCOUNT_CHANGED);
    answer("listing", result());
    // The same kind of book with the signed-in account as its owner loads normally, so the refusal
    // above came from the owner and not from naming one.
    ListingPage owned(*window_, book(account_id_));
    ASSERT_TRUE(settled(owned));
    EXPECT_EQ(owned.price()->text(), "5.00");
}

}  // namespace
