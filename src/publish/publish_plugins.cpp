/*
 * Connects the publishing wizard to the rest of the program by filling three entries of the
 * registry: the publish hooks, the window's own hook for applying a draft, and the table of step
 * screens. The functions stored here capture nothing; they receive the window or parent widget
 * with each call and pass it on to the wizard's functions. Until install has run, callers find the
 * hooks it sets empty and take their fallbacks.
 */
#include "publish/publish_plugins.h"

#include "publish/author_step.h"
#include "publish/book_details.h"
#include "publish/book_details_step.h"
#include "publish/checks/quality_check.h"
#include "publish/cover_step.h"
#include "publish/draft_store.h"
#include "publish/final_check_step.h"
#include "publish/listing_page.h"
#include "publish/manuscript_checks.h"
#include "publish/preview_step.h"
#include "publish/pricing_step.h"
#include "publish/publish_hooks.h"
#include "publish/read_edition.h"
#include "publish/reader_download.h"
#include "publish/rights_step.h"
#include "publish/wizard_steps.h"
#include "publish/work_details.h"
#include "shell/main_window.h"
#include "shell/window_hooks.h"

#include <exception>

namespace evrelle::publish {

namespace {

// The sections always belong to the active manuscript: its draft, or none.
void follow_active_manuscript(shell::MainWindow& window) {
    // Reading the draft and applying it are both inside the try, since either may refuse. On
    // failure the sections are dropped, so those of the manuscript that was active before cannot
    // stay on the window and be taken for this one's.
    try {
        _apply_draft_to_window(window, _publication_draft(window));
    } catch (const std::exception&) {
        // A draft whose identity the manuscript cannot take is left for the wizard's start to report.
        _reset_publication_state(window);
    }
}

}  // namespace

void install(Registry& registry) {
    PublishHooks& hooks = registry.edit<PublishHooks>();
    // The lambda returns by value, so the caller gets a copy and cannot change the wizard's state
    // through it.
    hooks.section_states = [](shell::MainWindow& window) { return wizard_state(window).sections; };
    hooks._apply_draft_to_window = [](shell::MainWindow& window, const Json& draft) {
        _apply_draft_to_window(window, draft);
    };
    hooks._publish_manuscript_text = [](shell::MainWindow& window) { return _publish_manuscript_text(window); };
    hooks._publish_prose_text = [](shell::MainWindow& window) { return _publish_prose_text(window); };
    hooks._publish_manuscript_fingerprint = [](shell::MainWindow& window) {
        return _publish_manuscript_fingerprint(window);
    };
    hooks._run_quality_check = [](const QString& text, const QString& prose, const QStringList& exemptions,
                                  const std::set<QString>& ignored) {
        // The argument order differs from the hook's: the prose moves to the end. Exemptions and
        // ignored repetitions are both sets of strings here, so the compiler would not notice them
        // swapped. Turning the list into a set also drops repeated words.
        return _run_quality_check(text, std::set<QString>(exemptions.begin(), exemptions.end()), ignored, prose);
    };
    hooks.show_publish_start = [](shell::MainWindow& window, const Json& account) {
        show_publish_start(window, account);
    };
    hooks._publication_draft = [](shell::MainWindow& window) { return _publication_draft(window); };
    hooks._publish_state_directory = [](shell::MainWindow& window) { return _publish_state_directory(window); };
    hooks._publish_state_path = [](shell::MainWindow& window) { return _publish_state_path(window); };
    hooks._publish_cover_path = [](shell::MainWindow& window) { return _publish_cover_path(window); };
    hooks._reset_publication_state = [](shell::MainWindow& window) { _reset_publication_state(window); };
    hooks._clear_publication_draft = [](shell::MainWindow& window) { _clear_publication_draft(window); };
    hooks.account_changed = [](shell::MainWindow& window, const std::optional<QString>& account_id) {
        WizardState& state = wizard_state(window);
        // Set on signing out too, so a known absence of an account (flag true, no id) differs from
        // not having been told yet. The id is stored before the reset, which therefore already
        // runs under the new account.
        state.account_known = true;
        state._publish_account_id = account_id;
        _reset_publication_state(window);
    };
    // This hook and the window's below share one function, so whichever is called, the sections on
    // the window are replaced by those of the stored draft.
    hooks.active_manuscript_changed = [](shell::MainWindow& window) { follow_active_manuscript(window); };
    // The window calls it when a pane installs a manuscript or another pane becomes active.
    registry.edit<shell::ChromeHooks>().apply_publication_draft = [](shell::MainWindow& window) {
        follow_active_manuscript(window);
    };
    hooks.show_reader_download = [](QWidget* parent) {
        ReaderDownloadDialog dialog(parent);
        // Blocks in the dialog's own event loop until it closes; only then is the dialog on the
        // stack destroyed.
        dialog.exec();
    };
    hooks.sections = [](shell::MainWindow& window) { return book_details::sections(window); };
    hooks.open_listing = [](shell::MainWindow& window, const ListingBook& book) -> QWidget* {
        // The page is handed over as a raw pointer, and the caller has to dispose of it.
        return new ListingPage(window, book);
    };
    hooks.show_author_profile = [](shell::MainWindow& window, const Json& account, bool profile_only) {
        show_author_profile(window, account, profile_only);
    };
    // The steps are found by these string keys, so a key must be spelt exactly as the code that
    // opens the step spells it. Assigning to an existing key replaces its screen.
    auto& screens = registry.edit<PublishStepScreens>().screens;
    screens["author_profile"] = [](shell::MainWindow& window, const Json& account) {
        // As a step of the wizard the profile is not opened in profile-only mode; the hook above
        // leaves that choice to its caller.
        show_author_profile(window, account, false);
    };
    screens["work_details"] = show_work_details;
    screens["cover"] = show_cover;
    screens["pricing"] = show_pricing;
    screens["rights"] = show_rights;
    screens["read_edition"] = show_read_edition;
    screens["preview"] = show_preview;
    screens["book_details"] = [](shell::MainWindow& window, const Json& account) { show_book_details(window, account); };
    screens["final_check"] = [](shell::MainWindow& window, const Json& account) { show_final_check(window, account); };
}

}  // namespace evrelle::publish
