// What readers do reaches the open hub pages through the cloud syncs the hub asks for on its own:
// a window signed in to a real service, its reader controller's timer and the top bar's tick
// running, and a reader acting through the service's routes.
#include "accounts/account_client.h"
#include "author_hub/catalog.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/pages/top_bar.h"
#include "beta/ui/beta_page_card.h"
#include "beta_ui/beta_window_test.h"
#include "common/ids.h"
#include "library/ui/library_plugins.h"
#include "reader_integration/cloud/invite.h"
#include "reader_integration/records.h"
#include "reader_integration/ui/reader_controller.h"
#include "support/reader/reader_comment.h"

#include <QLabel>
#include <QTimer>

namespace evrelle::beta {
namespace {

const char* const SYNCED_BOOK = "3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f";

class HubAfterSync : public window_testing::BetaWindowTest {
protected:
    void SetUp() override {
        BetaWindowTest::SetUp();
        library::install(registry);
        accounts::EvrelleAccountClient client = accounts::account_client();
        client.sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), true);
        client.accept_terms();
        signed_in_window(client.profile());
        controller = reader_controller();
        store->save_beta_setup(book, QStringLiteral("Salt Road"), OrderedJson::object(), QByteArray("cover"));
        store->set_beta_state(book, QStringLiteral("active"));
        author_hub::catalog::register_project(window->location(), book, QStringLiteral("Salt Road"), {},
                                              QString::fromLatin1(author_hub::catalog::BETA_MANUSCRIPTS));
    }

    author_hub::AuthorHub* hub() const { return author_hub::bridge(*window)->hub; }

    // Invites Ben through the program, as Send does, and gives his invitation's id.
    QString invite_ben() {
        author_hub::AuthorProject project = *author_hub::make_project(book, QStringLiteral("Salt Road"));
        reader::PushPayload payload;
        payload.document_id = book;
        payload.title = QStringLiteral("Salt Road");
        payload.content = QStringLiteral("Chapter One\nThe tide came in over the salt road.");
        payload.push_type = QStringLiteral("whole");
        payload.source_version = uid();
        payload.author_name = QStringLiteral("Ann Author");
        QFuture<std::vector<OrderedJson>> sent = controller->invite_beta_readers(
            project, {{QStringLiteral("ben@example.com"), QStringLiteral("Ben"), std::nullopt}}, std::move(payload));
        EXPECT_TRUE(testing::wait_until([&] { return sent.isFinished(); }, 20000));
        const std::vector<OrderedJson> results = sent.result();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? QString() : QString::fromStdString(results.front().value("invitationId", std::string()));
    }

    // The accessible name of each shown card of the Beta Reading page.
    QStringList card_names() const {
        QStringList names;
        for (const BetaBookCard* card : hub()->findChildren<BetaBookCard*>())
            if (!card->isHidden()) names << card->accessibleName();
        return names;
    }

    // Every text shown on the hub's current page.
    QString shown_text() const {
        QStringList texts;
        for (const QLabel* label : hub()->findChildren<QLabel*>())
            if (label->isVisible()) texts << label->text();
        return texts.join(u'\n');
    }

    // The hub's own timers stand in for the author waiting: the reader controller's refresh and
    // the top bar's tick, whose minute a test cannot wait for.
    void let_time_pass() {
        controller->timer().start();
        auto* bar = qobject_cast<author_hub::AuthorTopBar*>(hub()->top_bar().widget);
        ASSERT_TRUE(bar);
        bar->notification_timer->setInterval(300);
    }

    reader::ReaderController* controller = nullptr;
    const QString book = QString::fromLatin1(SYNCED_BOOK);
};

TEST_F(HubAfterSync, AClaimAndACommentReachTheShownPagesWithoutTheAuthorDoingAnything) {
    const QString invitation = invite_ben();
    ASSERT_FALSE(invitation.isEmpty());
    window->show();
    author_hub::show_author_workspace(*window);
    hub()->show_page(author_hub::AuthorHub::PAGE_BETAS);
    ASSERT_TRUE(testing::wait_until([&] { return !hub()->load_pending() && !card_names().isEmpty(); }, 20000));
    EXPECT_EQ(card_names(), QStringList{"Salt Road, 0 accepted readers, Waiting for readers. Open beta-read dashboard."});

    const testing::TestService::Session ben = service.sign_up(QStringLiteral("ben@example.com"));
    const QString beta = QStringLiteral("/v1/betas/") + invitation;
    ASSERT_EQ(service.account(beta + QStringLiteral("/claim"), ben.id_token, Json::object()).status, 200);
    let_time_pass();
    EXPECT_TRUE(testing::wait_until(
        [&] { return card_names() == QStringList{"Salt Road, 1 accepted reader, Active. Open beta-read dashboard."}; }, 20000))
        << card_names().join(u'\n').toStdString();

    // The home Dashboard, left open, learns of a comment the same way.
    hub()->show_page(author_hub::AuthorHub::PAGE_HOME);
    ASSERT_TRUE(testing::wait_until([&] { return !hub()->load_pending(); }, 20000));
    EXPECT_FALSE(shown_text().contains(QStringLiteral("unread beta")));
    const testing::ServiceAnswer latest = service.account(beta + QStringLiteral("/snapshots/latest"), ben.id_token);
    ASSERT_EQ(latest.status, 200) << latest.body.toStdString();
    const Json answer = latest.json();
    const Json& held = json_member(answer, "snapshot", null_json());
    reader::Snapshot snapshot;
    snapshot.snapshot_id = json_text(held, "snapshot_id");
    snapshot.document_id = json_text(held, "document_id");
    snapshot.reader_id = json_text(held, "reader_id");
    snapshot.content = json_text(held, "content");
    const Json comment = reader::testing::reader_comment(snapshot, QStringLiteral("salt road"));
    ASSERT_EQ(service.account(beta + QStringLiteral("/events"), ben.id_token, Json{{"kind", "comment"}, {"payload", comment}}).status,
              200);
    EXPECT_TRUE(testing::wait_until([&] { return shown_text().split(u'\n').contains(QStringLiteral("Salt Road · 1 unread beta comment")); },
                                    20000))
        << shown_text().toStdString();

    // And of the final review Ben sends when he has finished.
    ASSERT_EQ(service.account(beta + QStringLiteral("/completion"), ben.id_token,
                              Json{{"snapshotId", snapshot.snapshot_id.toStdString()}, {"feedback", {{"comments", "Gripping."}}}})
                  .status,
              200);
    EXPECT_TRUE(testing::wait_until([&] { return shown_text().split(u'\n').contains(QStringLiteral("Salt Road · 1 final review")); },
                                    20000))
        << shown_text().toStdString();
}

}  // namespace
}  // namespace evrelle::beta
