// The reader controller as the door of beta invitations: what a beta read tells prospective
// readers, one invitation typed by the author, the capture of the open manuscript on the interface
// thread and the hand-over to the reader worker.
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/records.h"
#include "common/error.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "reader_integration/cloud/invite.h"
#include "reader_integration/document/beta_payload.h"
#include "reader_integration/document/cover_preview.h"
#include "reader_integration/ui/reader_controller.h"
#include "reader_integration/ui/reader_screens.h"
#include "reader_integration/validators.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/saved_manuscript_gate.h"

#include <utility>

namespace evrelle::reader {

namespace {

// Both limits apply to the text as typed, before trimming, so blanks around it count too.
constexpr qsizetype MAX_TYPED_EMAIL = 320;
constexpr qsizetype MAX_TYPED_NAME = 200;

// Gives the stored setup as a JSON object in every case: a missing record, an empty setup or JSON
// that is not an object becomes an empty object, so callers look up keys without checks.
OrderedJson beta_setup(const std::optional<BetaProject>& beta) {
    if (!beta || beta->setup.isEmpty()) return OrderedJson::object();
    std::optional<OrderedJson> setup = parse_ordered_json(beta->setup.toStdString());
    return setup && setup->is_object() ? std::move(*setup) : OrderedJson::object();
}

// A member that is text with something in it.
std::optional<std::string> filled_text(const OrderedJson& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
    return found->get<std::string>();
}

// Counts code points, falling back to UTF-16 units when no such count is available. A character
// outside the Basic Multilingual Plane is one code point but two units.
qsizetype typed_length(const QString& text) { return code_points(text).value_or(text.size()); }

}  // namespace

// Collects only what has a value: a key without usable text is left out rather than stored empty,
// so a project with no beta record gives an empty object.
OrderedJson ReaderController::beta_opportunity_metadata(const author_hub::AuthorProject& project) const {
    const std::optional<BetaProject> beta = store_->beta_project(project.project_id);
    const OrderedJson setup = beta_setup(beta);
    OrderedJson metadata = OrderedJson::object();
    const auto keep = [&metadata](const char* key, const std::optional<std::string>& value) {
        if (value) metadata[key] = *value;
    };
    keep("author", filled_text(setup, "author"));
    keep("genre", filled_text(setup, "genre"));
    keep("description", filled_text(setup, "welcome_message"));
    std::optional<std::string> feedback = filled_text(setup, "specific_request");
    // The specific request wins and the focus is only the fallback: with an empty
    // "specific_request" and a "focus" of "pacing", the feedback is "pacing".
    keep("feedback", feedback ? feedback : filled_text(setup, "focus"));
    if (beta && !beta->deadline.isEmpty()) metadata["deadline"] = to_std(beta->deadline);
    if (beta && beta->cover && !beta->cover->isEmpty())
        if (const std::optional<QString> cover = cover_preview(*beta->cover)) metadata["cover"] = to_std(*cover);
    return metadata;
}

// Checks the typed text first and the state of the beta next, so a refused invitation never
// reaches the step that opens and captures the manuscript.
std::optional<QFuture<std::vector<OrderedJson>>> ReaderController::invite_beta_reader(
    const std::shared_ptr<author_hub::AuthorProject>& project, const QString& email, const QString& name) {
    if (email.trimmed().isEmpty()) throw Error("Reader email is required");
    // Measured before trimming: 320 characters followed by one blank make 321 and are refused.
    if (typed_length(email) > MAX_TYPED_EMAIL) throw Error("Invalid text or text length");
    const QString kept_email = email.trimmed().toLower();
    // The shape is tested on the trimmed, lower-cased form, which is also the form handed on, so
    // blanks and capitals around the typed address do not matter.
    if (!reader_email_shaped(kept_email)) throw Error("Enter a valid reader email address");
    QString kept_name;
    // A blank name is accepted and travels on as an empty string.
    if (!name.trimmed().isEmpty()) {
        if (typed_length(name) > MAX_TYPED_NAME) throw Error("Invalid text or text length");
        kept_name = name.trimmed();
    }

    const std::optional<BetaProject> beta = store_->beta_project(project->project_id);
    const bool closed_status = project->status == author_hub::AuthorProjectStatus::ARCHIVED ||
                               project->status == author_hub::AuthorProjectStatus::COMPLETED_BETA;
    // A missing beta record is no refusal by itself; a record in another state than active is, and
    // so is an archived or completed project.
    if ((beta && beta->state != u"active") || closed_status) throw Error("Choose an active beta-read book");

    // The text may belong to the book joined to this beta, so the work whose beta has this id
    // supplies the source. Without the hook, the hub or a matching book, the project itself stays
    // the source.
    std::shared_ptr<author_hub::AuthorProject> source = project;
    const auto& aggregate = window_.registry().get<BetaHooks>().aggregate_works;
    if (const author_hub::WindowBridge* held = author_hub::bridge(window_); aggregate && held && held->hub)
        for (const AuthorWork& work : aggregate(held->hub->projects()))
            if (work.beta && work.beta->project_id == project->project_id && work.book) source = work.book;
    std::optional<PushPayload> payload = beta_manuscript_payload(source);
    if (!payload) return std::nullopt;
    // The invitation goes out under the id of the project passed in, even when the text was
    // captured from its book.
    return invite_beta_readers(*project, {InviteEntry{kept_email, kept_name, std::nullopt}}, std::move(*payload));
}

std::optional<PushPayload> ReaderController::beta_manuscript_payload(
    const std::shared_ptr<author_hub::AuthorProject>& project) {
    // The order matters: the manuscript is opened first, then saved, and only then compared and
    // read, since the later steps use whatever project the window holds at that moment.
    if (!author_hub::author_hub_open_in_write(window_, project, false))
        throw Error("Open the source manuscript before inviting readers.");
    if (!shell::require_saved_manuscript(window_, QStringLiteral("Beta Reading"))) return std::nullopt;
    const model::ProjectRecord& record = window_.project();
    // Compares the id in the open manifest with the requested project, so the text of another
    // manuscript is never captured under this one.
    if (json_text(record.manifest, "projectId") != project->project_id)
        throw Error("The source manuscript does not match this beta read.");
    // This is the editor's live document, which is why the capture happens here and not on the
    // worker.
    const QTextDocument& document = *window_.editor()->core().document();
    return beta_payload(document, record.manifest, record.settings, project->title,
                        store_->beta_project(project->project_id));
}

QFuture<std::vector<OrderedJson>> ReaderController::invite_beta_readers(const author_hub::AuthorProject& project,
                                                                        const std::vector<InviteEntry>& readers,
                                                                        PushPayload payload) {
    // Only values cross to the worker; the service and the factory outlive it (close waits).
    const ReaderService& service = service_;
    // The id, the readers and the client factory are copied and the payload is moved in, because
    // the job may run after this call has returned and the caller's project is gone.
    return worker_.submit([&service, clients = options_.clients, project_id = project.project_id, readers,
                           payload = std::move(payload)] {
        return invite_and_deliver(service, clients, project_id, readers, payload);
    });
}

}  // namespace evrelle::reader
