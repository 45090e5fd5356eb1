#include "beta/ui/open_beta.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_window.h"
#include "beta/ui/beta_page_art.h"
#include "common/error.h"
#include "common/text.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"
#include "theme/author_theme.h"

#include <QHBoxLayout>
#include <QStringList>
#include <QLabel>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::beta {

namespace {

// The service's answer with its applications list; anything else is an answer the dialog cannot read.
Json fetch_applications(accounts::EvrelleAccountClient& client) {
    Json answer = client.beta_applications();
    if (!answer.is_object() || !json_member(answer, "applications", null_json()).is_array())
        throw accounts::AccountError(QString::fromUtf8(accounts::UNEXPECTED_RESPONSE_MESSAGE));
    return answer;
}

// An application a row can act on: its id, its beta read and the applicant's address as text.
bool listable(const Json& application) {
    if (!application.is_object()) return false;
    for (const char* key : {"invitationId", "documentId", "email"}) {
        const Json& value = json_member(application, key, null_json());
        if (!value.is_string() || value.get_ref<const std::string&>().empty()) return false;
    }
    return true;
}

// The saved contact of the applicant's address, ignoring letter case, or a new one; then, when
// the journal holds the beta read, an unpaused participant of it.
void admit(const reader::ReaderStore& store, const QString& document, const Json& application) {
    const QString email = json_text(application, "email");
    const QString folded = casefold(email);
    QString contact;
    for (const reader::ReaderContact& saved : store.readers())
        if (saved.email && casefold(*saved.email) == folded) {
            contact = saved.id;
            break;
        }
    if (contact.isEmpty()) contact = store.add_reader(email, json_text(application, "displayName"));
    if (store.beta_project(document)) store.pause_beta_reader(document, contact, false);
}

}  // namespace

OpenBetaDialog::OpenBetaDialog(reader::ReaderController& reader, author_hub::ProjectPtr beta, QWidget* parent)
    : QDialog(parent), reader_(reader), beta_(std::move(beta)) {
    setWindowTitle(QStringLiteral("Open Beta Applications"));
    setModal(true);
    resize(520, 420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(beta_art::label(beta_->title, 18));
    layout->addWidget(beta_art::label(QStringLiteral("Readers apply before receiving your manuscript. Approve readers "
                                                     "here, then send the manuscript from the book dashboard."),
                                      13, true));
    auto* buttons = new QHBoxLayout;
    open_button = new QPushButton(QStringLiteral("Open Applications"), this);
    close_button = new QPushButton(QStringLiteral("Close Applications"), this);
    refresh_button = new QPushButton(QStringLiteral("Refresh"), this);
    for (QPushButton* button : {open_button, close_button, refresh_button}) buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);
    status = beta_art::label(QString(), 13, true);
    layout->addWidget(status);
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    auto* list = new QWidget;
    rows_ = new QVBoxLayout(list);
    rows_->addStretch();
    area->setWidget(list);
    layout->addWidget(area, 1);
    auto* foot = new QDialogButtonBox(QDialogButtonBox::Close, this);
    dismiss_button = foot->button(QDialogButtonBox::Close);
    connect(foot, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(foot);
    workspace::author_theme::apply_workflow_theme(this);

    connect(open_button, &QPushButton::clicked, this, [this] { post_opportunity(true); });
    connect(close_button, &QPushButton::clicked, this, [this] { post_opportunity(false); });
    connect(refresh_button, &QPushButton::clicked, this, [this] { load(); });
    poll = new QTimer(this);
    poll->setInterval(POLL_MS);
    connect(poll, &QTimer::timeout, this, [this] { collect(); });
    poll->start();
}

void OpenBetaDialog::submit(std::function<Json()> job) {
    if (pending) return;
    for (QPushButton* button : {open_button, close_button, refresh_button}) button->setEnabled(false);
    status->setText(QStringLiteral("Updating…"));
    pending = reader_.worker().submit(std::move(job));
}

void OpenBetaDialog::load() {
    submit([] {
        accounts::EvrelleAccountClient client = accounts::account_client();
        return fetch_applications(client);
    });
}

bool OpenBetaDialog::add_metadata(OrderedJson& request) {
    try {
        const OrderedJson metadata = reader_.beta_opportunity_metadata(*beta_);
        for (const auto& [key, value] : metadata.items()) request[key] = value;
        return true;
    } catch (const std::exception& error) {
        // Nothing is sent without what it tells readers of the book.
        status->setText(error_text(error));
        return false;
    }
}

void OpenBetaDialog::post_opportunity(bool open) {
    if (pending) return;
    OrderedJson body{{"documentId", to_std(beta_->project_id)},
                     {"documentTitle", to_std(beta_->title)},
                     {"state", open ? "available" : "closed"}};
    if (!add_metadata(body)) return;
    submit([body = std::move(body)] {
        accounts::EvrelleAccountClient client = accounts::account_client();
        client.beta_opportunity(body);
        return fetch_applications(client);
    });
}

void OpenBetaDialog::decline(const QString& invitation_id) {
    submit([invitation_id] {
        accounts::EvrelleAccountClient client = accounts::account_client();
        client.beta_application_action(invitation_id, false);
        return fetch_applications(client);
    });
}

void OpenBetaDialog::accept(const Json& application) {
    if (pending) return;
    // The applicant gets an invitation of their own on the service, as an invited reader does, so
    // the dashboard lists them and its Send update reaches them.
    OrderedJson invitation{{"email", to_std(json_text(application, "email").trimmed().toLower())},
                           {"documentId", to_std(beta_->project_id)},
                           {"documentTitle", to_std(beta_->title)}};
    const QString display = json_text(application, "displayName").trimmed();
    if (!display.isEmpty()) invitation["readerDisplayName"] = to_std(display);
    if (!add_metadata(invitation)) return;
    const reader::ReaderStore& store = reader_.store();
    const QString shown = display.isEmpty() ? json_text(application, "email") : display;
    submit([&store, application, invitation = std::move(invitation), shown, document = beta_->project_id] {
        accounts::EvrelleAccountClient client = accounts::account_client();
        // The approval stands on the service even when the contact cannot be saved after it.
        client.beta_application_action(json_text(application, "invitationId"), true);
        admit(store, document, application);
        try {
            client.send_beta_invitation(invitation);
        } catch (const std::exception& error) {
            throw Error(shown + QStringLiteral(" was approved, but the invitation could not be sent: ") + error_text(error) +
                        QStringLiteral(" Invite them from the Beta Reading page."));
        }
        Json answer = fetch_applications(client);
        answer["invited"] = to_std(shown);
        return answer;
    });
}

void OpenBetaDialog::collect() {
    if (!pending || !pending->isFinished()) return;
    const QFuture<Json> finished = *pending;
    pending.reset();
    for (QPushButton* button : {open_button, close_button, refresh_button}) button->setEnabled(true);
    try {
        show_rows(finished.result());
    } catch (const std::exception& error) {
        status->setText(error_text(error));
    }
}

void OpenBetaDialog::show_rows(const Json& answer) {
    while (rows_->count() > 1) {
        QLayoutItem* item = rows_->takeAt(0);
        // Polls run from the timer, never from a row's own button, so the row can go at once.
        delete item->widget();
        delete item;
    }
    shown.clear();
    for (const Json& application : json_member(answer, "applications", null_json()))
        if (listable(application) && json_text(application, "documentId") == beta_->project_id) shown.push_back(application);
    QStringList lines;
    if (const QString invited = json_text(answer, "invited"); !invited.isEmpty()) {
        accepted_ = true;
        lines << invited + QStringLiteral(" is invited. Send the manuscript from the book dashboard.");
    }
    const Json& open = json_member(answer, "openDocuments", null_json());
    if (open.is_array())
        lines << (std::find(open.begin(), open.end(), Json(to_std(beta_->project_id))) != open.end()
                      ? QStringLiteral("Applications are open.")
                      : QStringLiteral("Applications are closed."));
    lines << (shown.empty() ? QStringLiteral("No pending applications.")
                            : QStringLiteral("Approve readers to allow manuscript delivery."));
    status->setText(lines.join(u' '));
    int index = 0;
    for (const Json& application : shown) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const QString name = json_text(application, "displayName");
        line->addWidget(beta_art::label(name.isEmpty() ? json_text(application, "email") : name), 1);
        auto* accept_button = new QPushButton(QStringLiteral("Accept"), row);
        auto* decline_button = new QPushButton(QStringLiteral("Decline"), row);
        line->addWidget(accept_button);
        line->addWidget(decline_button);
        connect(accept_button, &QPushButton::clicked, this, [this, application] { accept(application); });
        connect(decline_button, &QPushButton::clicked, this,
                [this, id = json_text(application, "invitationId")] { decline(id); });
        rows_->insertWidget(index++, row);
    }
}

QString manage_open_beta(shell::MainWindow& window, reader::ReaderController& reader,
                         const std::optional<QString>& document) {
    author_hub::ProjectPtr beta;
    if (const author_hub::WindowBridge* held = author_hub::bridge(window); document && held && held->hub)
        for (const author_hub::ProjectPtr& record : held->hub->projects())
            if (record && record->kind == author_hub::AuthorProjectKind::BETA && record->project_id == *document) {
                beta = record;
                break;
            }
    if (!beta) return QStringLiteral("Choose an active beta-read book first.");
    if (const QString missing = author_hub::ask_for_missing_step(window); !missing.isEmpty()) return missing;
    if (!author_hub::author_hub_beta_access_ready(window)) return {};
    OpenBetaDialog dialog(reader, beta, &window);
    dialog.load();
    window.prompts().run(dialog);
    // An accepted applicant is a new contact and invitation: the page's card and roster show them.
    if (dialog.accepted())
        if (const author_hub::WindowBridge* held = author_hub::bridge(window); held && held->hub) held->hub->refresh();
    return {};
}

}  // namespace evrelle::beta

#include "moc_open_beta.cpp"
