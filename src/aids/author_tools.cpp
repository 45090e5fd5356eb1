// The Author Tools menu and its commands on the active session; the reports, goals and saved
// versions live in files of their own.
#include "aids/author_tools.h"

#include "aids/analysis_overlays.h"
#include "aids/history_dialog.h"
#include "aids/persistent_check_menu.h"
#include "common/error.h"
#include "common/json.h"
#include "common/paths.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "shell/author_hub_hooks.h"
#include "shell/command_registry.h"
#include "shell/crutch_highlighter.h"
#include "shell/described_menu_item.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/window_hooks.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QMenuBar>
#include <QPointer>

namespace evrelle::aids {

namespace {

// Ties a menu title to the key of its analysis layer. The key is what toggle() hands to the
// overlays and what sync() looks for among their enabled layers, so it has to be spelled exactly
// as the overlays spell it; the title can change freely.
struct LayerEntry {
    const char* title;
    const char* layer;
};
constexpr LayerEntry ANALYSIS_ENTRIES[] = {
    {"Repetition Radar", "repetition"}, {"Sentence Rhythm", "rhythm"},
    {"Adverb Finder", "adverbs"},       {"Filter Words", "filters"},
    {"Repeated Sentence Openings", "openings"}, {"Long Paragraphs", "paragraphs"},
};
constexpr LayerEntry USAGE_ENTRIES[] = {
    {"Passive Voice", "passive"}, {"Was/Were + -ing", "progressive"}, {"Be Verb Finder", "beverbs"}};

// The value is both the key in sensitivity_actions and the string sync() compares with the
// overlays' own setting. A level the overlays report under another spelling would leave the whole
// group unticked.
struct SensitivityEntry {
    const char* title;
    const char* value;
    const char* tip;
};
constexpr SensitivityEntry SENSITIVITIES[] = {
    {"Relaxed", "relaxed", "Show only the strongest Author Tools observations"},
    {"Balanced", "balanced", "Recommended · show strong and likely observations"},
    {"Thorough", "thorough", "Show strong, likely, and lower-confidence observations"},
};

// Commands run from menus: an error reaches the author as a box, never the event loop.
void guarded(shell::MainWindow& window, const QString& title, const std::function<void()>& step) {
    // Covers exceptions derived from std::exception; anything else passes on to the caller. The
    // step runs at once, before this returns, so it may capture the caller's locals by reference.
    try {
        step();
    } catch (const std::exception& error) {
        window.prompts().message(&window, {QMessageBox::Warning, title, error_text(error)});
    }
}

}  // namespace

// The window is the Qt parent and deletes this object. The menu has to exist before
// project_changed(), whose sync() dereferences the actions made in build_menu(). The poll timer
// starts here, whether or not a report is open.
AuthorTools::AuthorTools(shell::MainWindow& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("authorTools"));
    build_menu();
    timer_.setInterval(POLL_MS);
    connect(&timer_, &QTimer::timeout, this,
            shell::guarded(QStringLiteral("Author Tools"), this, &AuthorTools::poll_reports));
    timer_.start();
    project_changed();
}

// The chrome hook may have called close() already, so close() has to bear a second call.
AuthorTools::~AuthorTools() { close(); }

// Looked up afresh on each call, so a command follows the session that is active when it runs. The
// result is null without a session, an editor or overlays, and callers test it before use.
AnalysisOverlays* AuthorTools::analysis() const {
    const shell::DocumentSession* session = window_.active_session();
    return session && session->editor() ? analysis_overlays(*session->editor()) : nullptr;
}

// The closed check comes first, so the editor of a closed session is not touched.
bool AuthorTools::editable() const {
    const shell::DocumentSession* session = window_.active_session();
    return session && !session->closed() && !session->editor()->core().read_only();
}

// Builds the menu from top to bottom in the order the author sees, and wires each entry through
// shell::guarded. The publish and crutch menus are borrowed from the window; one that is null at
// this moment is left out, so both have to be made before this runs.
void AuthorTools::build_menu() {
    QMenuBar* bar = window_.menuBar();
    menu = new PersistentCheckMenu(QStringLiteral("&Author Tools"), &window_);
    menu->setToolTipsVisible(true);
    const QList<QAction*> existing = bar->actions();
    // Before the menu that is last now ("&View"); later menus come after it.
    if (existing.isEmpty()) bar->addMenu(menu);
    else bar->insertMenu(existing.back(), menu);

    menu->setToolTipsVisible(true);
    // Whether this entry is enabled is decided from the account hook while the menu is built, and
    // set_author_access() does not touch it. The hook therefore has to be filled before the window
    // makes its Author Tools.
    login_action = menu->addAction(QStringLiteral("Login / Account…"));
    connect(login_action, &QAction::triggered, this,
            shell::guarded(QStringLiteral("Author Tools"), this, &AuthorTools::show_account));
    // Installed, the account dialog stays reachable whatever the account's state.
    login_action->setEnabled(bool(window_.registry().get<shell::AccountHooks>().show_account));
    menu->addSeparator();
    beta_read_action = menu->addAction(QStringLiteral("Beta Read"));
    connect(beta_read_action, &QAction::triggered, this,
            shell::guarded(QStringLiteral("Author Tools"), this, &AuthorTools::open_beta));
    if (QMenu* publish = window_.menus().publish) menu->addMenu(publish);
    format_book_action = menu->addAction(QStringLiteral("Format Book…"));
    format_book_action->setToolTip(QStringLiteral("Open the Evrelle book formatter"));
    connect(format_book_action, &QAction::triggered, this,
            shell::guarded(QStringLiteral("Author Tools"), this, &AuthorTools::open_format));
    // Assistive technology reads why an entry is closed as its description.
    for (QAction* action : {beta_read_action, format_book_action}) shell::describe_menu_item(*action);
    menu->addSeparator();

    if (QMenu* crutch = window_.menus().crutch) {
        crutch->setTitle(QStringLiteral("Crutch Words"));
        menu->addMenu(crutch);
    }
    crutch_action = menu->addAction(QStringLiteral("Highlight Crutch Words"));
    crutch_action->setCheckable(true);
    // toggled also fires when code changes the mark, not just on a click, which is why sync()
    // blocks signals before it sets it.
    connect(crutch_action, &QAction::toggled, this,
            shell::guarded(QStringLiteral("Author Tools"), this, &AuthorTools::toggle_crutch));
    menu->addSeparator();

    // Adds one checkable entry per layer and a closing separator. Each handler holds its own copy
    // of the key, as the local string is gone by the time the entry is used.
    const auto add_layers = [this](const auto& entries, const char* tip) {
        for (const LayerEntry& entry : entries) {
            QAction* action = menu->addAction(QString::fromUtf8(entry.title));
            action->setCheckable(true);
            action->setToolTip(QString::fromUtf8(tip));
            const QString layer = QString::fromLatin1(entry.layer);
            // Listening to toggled rather than triggered lets project_changed() switch a layer off
            // simply by clearing its mark.
            connect(action, &QAction::toggled, this,
                    shell::guarded(QStringLiteral("Author Tools"), [this, layer](bool on) { toggle(layer, on); }));
            actions[layer] = action;
        }
        menu->addSeparator();
    };
    add_layers(ANALYSIS_ENTRIES, "Screen-only analysis · hover a passage for details");
    add_layers(USAGE_ENTRIES, "Screen-only usage flag · hover a passage for details");

    sensitivity_menu = menu->addMenu(QStringLiteral("Author Tools Sensitivity"));
    sensitivity_menu->setToolTipsVisible(true);
    sensitivity_group = new QActionGroup(sensitivity_menu);
    sensitivity_group->setExclusive(true);
    for (const SensitivityEntry& entry : SENSITIVITIES) {
        QAction* action = sensitivity_menu->addAction(QString::fromUtf8(entry.title));
        action->setCheckable(true);
        action->setToolTip(QString::fromUtf8(entry.tip));
        sensitivity_group->addAction(action);
        const QString value = QString::fromLatin1(entry.value);
        // Picking a level in the exclusive group also unticks the former one, so two signals
        // arrive. Going from Balanced to Thorough sends off for "balanced" and on for "thorough";
        // the test lets just the second through to set_sensitivity().
        connect(action, &QAction::toggled, this, shell::guarded(QStringLiteral("Author Tools"), [this, value](bool on) {
                    if (on) set_sensitivity(value);
                }));
        sensitivity_actions[value] = action;
    }
    connect(menu->addAction(QStringLiteral("Reset Author Tool Learning…")), &QAction::triggered, this,
            shell::guarded(QStringLiteral("Author Tools"), this, &AuthorTools::reset_learning));
    menu->addSeparator();
    // report() takes a bool that chooses the dialogue review. The lambda passes it explicitly, so
    // the checked flag that triggered carries cannot be taken for it.
    connect(menu->addAction(QStringLiteral("Dialogue Tag Review")), &QAction::triggered, this,
            shell::guarded(QStringLiteral("Author Tools"), [this] { report(true); }));
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Writing Statistics")), &QAction::triggered, this,
            shell::guarded(QStringLiteral("Author Tools"), [this] { report(false); }));
    connect(menu->addAction(QStringLiteral("Writing Goals")), &QAction::triggered, this,
            shell::guarded(QStringLiteral("Author Tools"), this, &AuthorTools::goals));
    connect(menu->addAction(QStringLiteral("Revision History")), &QAction::triggered, this,
            shell::guarded(QStringLiteral("Author Tools"), [this] { open_history(window_); }));
    connect(menu->addAction(QStringLiteral("Saved Versions (legacy)")), &QAction::triggered, this,
            shell::guarded(QStringLiteral("Author Tools"), this, &AuthorTools::snapshot_dialog));

    // The account is not known yet; the author hub's login restore enables the entries.
    set_author_access(false);
}

// ---- account and author workspace ----

void AuthorTools::show_account() {
    // An empty hook makes this do nothing, in step with the login entry being disabled in that
    // case.
    if (const auto& show = window_.registry().get<shell::AccountHooks>().show_account) show(window_, resource_root(), false);
}

void AuthorTools::set_author_access(bool ready) {
    // A disabled entry says what is missing: in its tool tip (shown by the menu) and on the status bar.
    for (QAction* action : {beta_read_action, format_book_action}) {
        action->setEnabled(ready);
        action->setToolTip(QString::fromUtf8(ready ? ACCESS_READY_TIP : ACCESS_MISSING_TIP));
        // The status tip is copied from the tool tip just set, so both places give the same
        // reason.
        action->setStatusTip(action->toolTip());
        // Sent after the texts have changed, so that assistive technology reading the entry again
        // in response finds the new description.
        QAccessibleEvent described(action, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&described);
    }
}

namespace {

// Asks for access again at the moment of use instead of relying on the entry being enabled, and
// does nothing if the check is not installed or says no. The workspace is shown before the page is
// chosen in it; either hook may be empty without stopping the other.
void open_hub_page(shell::MainWindow& window, int page) {
    const shell::AuthorHubHooks& hub = window.registry().get<shell::AuthorHubHooks>();
    if (!hub.author_access_ready || !hub.author_access_ready(window)) return;
    if (hub.show_author_workspace) hub.show_author_workspace(window);
    if (hub.show_page) hub.show_page(window, page);
}

}  // namespace

void AuthorTools::open_format() { open_hub_page(window_, shell::AuthorHubHooks::PAGE_FORMAT); }
void AuthorTools::open_beta() { open_hub_page(window_, shell::AuthorHubHooks::PAGE_BETAS); }

// ---- analysis layers ----

void AuthorTools::toggle(const QString& layer, bool on) {
    // The marks are then read back from the overlays. If there are none to take the change, sync()
    // clears the tick the author has just set.
    if (AnalysisOverlays* overlays = analysis()) overlays->set_enabled(layer, on);
    sync();
}

// The inner guard turns a failure into a message box and lets the code run on to sync(), which
// moves the mark back to the level the overlays really hold.
void AuthorTools::set_sensitivity(const QString& value) {
    guarded(window_, QStringLiteral("Author Tools"), [&] {
        if (AnalysisOverlays* overlays = analysis()) overlays->set_sensitivity(value);
    });
    sync();
}

void AuthorTools::reset_learning() {
    const QMessageBox::StandardButton answer = window_.prompts().message(
        &window_, {QMessageBox::Question, QStringLiteral("Reset Author Tool Learning?"),
                   QStringLiteral("Clear the words and dialogue rules Evrelle has learned for this manuscript?\n\n"
                                  "This does not change your manuscript or turn any Author Tools off."),
                   {}, {}, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel});
    // Any answer but Yes leaves the learned words and rules alone, and Cancel is the default
    // button.
    if (answer != QMessageBox::Yes) return;
    if (AnalysisOverlays* overlays = analysis()) overlays->reset_learning();
    sync();
}

// The switch is stored in the manuscript's own settings and reported through on_change(), so it
// counts as an edit. That is why a read-only pane is turned away before anything is written.
void AuthorTools::toggle_crutch(bool on) {
    shell::DocumentSession* session = window_.active_session();
    if (!session || session->editor()->core().read_only()) return;
    shell::CrutchHighlighter& crutch = session->crutch();
    // Set for either position of the switch. project_changed() leaves this flag false for a
    // document that is not a book, and using the switch lifts that.
    crutch.session_enabled = true;
    session->editor()->core().project().settings["crutchEnabled"] = on;
    window_.on_change();
    // Called directly rather than through schedule(), so the page answers the click without the
    // delay. The new setting has to be stored first, because the refresh works from it.
    crutch.refresh();
    sync();
}

// Copies the state of the active session into the menu and changes nothing in the session. Signals
// are blocked around each mark: otherwise setting one would run toggle(), which calls sync() again
// and would treat a mere display update as a command.
void AuthorTools::sync() {
    const shell::DocumentSession* session = window_.active_session();
    const AnalysisOverlays* overlays = analysis();
    for (const auto& [layer, action] : actions) {
        const QSignalBlocker blocker(action);
        action->setChecked(overlays && overlays->enabled().contains(layer));
    }
    // Without overlays the string is empty and matches no level, so none is ticked.
    const QString sensitivity = overlays ? overlays->sensitivity() : QString();
    for (const auto& [value, action] : sensitivity_actions) {
        const QSignalBlocker blocker(action);
        action->setChecked(value == sensitivity);
    }
    // Holds to the end of the function. Without it, moving to a session whose switch stands
    // differently would run toggle_crutch() and write into that manuscript.
    const QSignalBlocker blocker(crutch_action);
    crutch_action->setChecked(session && session->crutch().is_enabled());
    // The switch writes into the manuscript, so it follows the pane's editability.
    crutch_action->setEnabled(editable());
}

// Brings the tools to their starting state for the active session. Signals are deliberately live
// while the layer marks are cleared, unlike in sync(), and the closing sync() shows what the
// overlays and the crutch highlighter ended up with.
void AuthorTools::project_changed() {
    shell::DocumentSession* session = window_.active_session();
    if (!session) return;
    // Each entry turns its layer off as it loses its mark.
    for (const auto& [layer, action] : actions) action->setChecked(false);
    if (AnalysisOverlays* overlays = analysis()) overlays->reset();
    shell::CrutchHighlighter& crutch = session->crutch();
    // A book starts with the session flag on; for another document type it stays off until the
    // author uses the switch.
    crutch.session_enabled = json_text(session->project().manifest, "documentType") == QLatin1String("book");
    crutch.schedule();
    // The present word count becomes the baseline, so net words measured from it begin at +0.
    session->set_session_start(session->word_count());
    sync();
}

// ---- the context menu ----

bool AuthorTools::add_context_actions(QMenu& target, editor::PagedEditor& editor, int position) {
    // Uses the overlays of the editor the menu was opened in, not analysis(), which would look at
    // the active session. Both early returns come before the first addition, so a false result
    // leaves the caller's menu as it was.
    AnalysisOverlays* found = analysis_overlays(editor);
    if (!found) return false;
    const std::optional<AnalysisHit> at = found->hit_at(position);
    if (!at) return false;
    // Every entry acts on the hit as it was when the menu opened, in this editor's overlays.
    const AnalysisHit hit = *at;
    // The overlays can be destroyed before an entry is chosen. The pointer then turns null and the
    // handlers below do nothing; each holds its own copy of it and of the hit.
    const QPointer<AnalysisOverlays> overlays(found);

    target.addSection(QStringLiteral("Author Tools"));
    // A disabled entry serving as a heading for the ones below it.
    target.addAction(hit.label.isEmpty() ? QStringLiteral("Author Tool observation") : hit.label)->setEnabled(false);
    connect(
        target.addAction(QStringLiteral("Why was this flagged?")), &QAction::triggered, this,
        shell::guarded(QStringLiteral("Author Tools"), [this, hit] {
            // A missing confidence is shown as "likely". Further down just its first letter is
            // raised, giving "Likely".
            const QString confidence = hit.confidence.isEmpty() ? QStringLiteral("likely") : hit.confidence;
            const QString text =
                (hit.explanation.isEmpty() ? QStringLiteral("Evrelle found a writing pattern you may want to review.")
                                           : hit.explanation) +
                QStringLiteral("\n\n") +
                (hit.guidance.isEmpty()
                     ? QStringLiteral("Use your judgment; Author Tools are observations, not automatic corrections.")
                     : hit.guidance) +
                QStringLiteral("\n\nConfidence: ") + confidence.left(1).toUpper() + confidence.mid(1) +
                QStringLiteral("\n\nAuthor Tools never changes the manuscript automatically.");
            window_.prompts().message(
                &window_,
                {QMessageBox::Information, hit.label.isEmpty() ? QStringLiteral("Author Tools") : hit.label, text});
        }));
    connect(target.addAction(QStringLiteral("Ignore this instance")), &QAction::triggered, this,
            shell::guarded(QStringLiteral("Author Tools"), [overlays, hit] {
                if (overlays) overlays->ignore_hit(hit);
            }));
    // The trimmed word decides whether the entry appears and how it reads; the overlays still
    // receive the whole hit, with its word as found.
    const QString word = hit.word.trimmed();
    if (!word.isEmpty() && hit.allow_word) {
        connect(target.addAction(QStringLiteral("Allow “") + word + QStringLiteral("” in this manuscript")),
                &QAction::triggered, this, shell::guarded(QStringLiteral("Author Tools"), [overlays, hit] {
                    if (overlays) overlays->allow_word(hit);
                }));
    }
    // Offered for a hit inside dialogue that names its rule, since without a rule there is nothing
    // to mute.
    if (hit.in_dialogue && !hit.rule.isEmpty()) {
        connect(target.addAction(QStringLiteral("Don't flag this rule in dialogue for this manuscript")),
                &QAction::triggered, this, shell::guarded(QStringLiteral("Author Tools"), [overlays, hit] {
                    if (overlays) overlays->mute_rule_in_dialogue(hit);
                }));
    }
    return true;
}

// The empty name matches any object name, so the type alone selects the child, and the search
// stays among the window's direct children. Null means the tools have not been built.
AuthorTools* author_tools(const shell::MainWindow& window) {
    return window.findChild<AuthorTools*>(QString(), Qt::FindDirectChildrenOnly);
}

// The hooks capture nothing and look the tools up by window on each call, so one set serves
// several windows. Before the tools exist, closing and syncing do nothing and the context menu
// gets false.
void install_author_tools(Registry& registry) {
    shell::ChromeHooks& chrome = registry.edit<shell::ChromeHooks>();
    // The bare new does not leak: the constructor makes the window the parent.
    chrome.install_author_tools = [](shell::MainWindow& window) { new AuthorTools(window); };
    chrome.close_author_tools = [](shell::MainWindow& window) {
        if (AuthorTools* tools = author_tools(window)) tools->close();
    };
    chrome.sync_author_tools = [](shell::MainWindow& window) {
        if (AuthorTools* tools = author_tools(window)) tools->sync();
    };
    chrome.author_context_actions = [](shell::MainWindow& window, QMenu& menu, editor::PagedEditor& editor,
                                       int position) {
        AuthorTools* tools = author_tools(window);
        return tools && tools->add_context_actions(menu, editor, position);
    };
}

}  // namespace evrelle::aids

#include "moc_author_tools.cpp"
