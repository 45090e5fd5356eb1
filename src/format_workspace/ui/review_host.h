#pragma once
// What the Review step needs of the Format window that holds it. The window implements it; the
// step keeps its own state (the running check, the checked snapshot, the once-ignored findings)
// and reaches everything the window shares with the other steps through here. UI thread only.
#include "common/json.h"

#include <functional>
#include <optional>
#include <set>

class QString;
class QTabWidget;
class QWidget;

namespace evrelle::model {
class ExtraEntries;
}
namespace evrelle::publishing {
struct Book;
}
namespace evrelle::shell {
class DocumentSession;
class Prompts;
}  // namespace evrelle::shell

namespace evrelle::format_workspace {

class FormatChrome;

// The working choices of a Format record that an edition copies and the live preview lays out.
inline constexpr const char* BOOK_CHOICES[] = {"setup",          "frontMatter",       "backMatter",
                                               "matterSections", "formattingActions", "reviewDecisions"};
// Those choices of `data`, each null where it has none.
inline Json book_choices(const Json& data) {
    Json choices = Json::object();
    for (const char* key : BOOK_CHOICES) choices[key] = json_member(data, key, null_json());
    return choices;
}

class ReviewHost {
public:
    virtual ~ReviewHost() = default;

    // ---- shared state ----
    virtual shell::DocumentSession& session() = 0;
    // The working Format metadata record; only `persist` copies it into the manuscript.
    virtual Json& data() = 0;
    // The book of the last current check; emptied by every manuscript edit.
    virtual std::optional<publishing::Book>& book() = 0;
    // The checked snapshot's extra entries (images, covers), for the previews.
    virtual model::ExtraEntries& resources() = 0;
    // Bumped on every manuscript edit the window sees.
    virtual int source_generation() const = 0;
    virtual bool retired() const = 0;
    // Steps marked done in the step indicator.
    virtual std::set<int>& completed_steps() = 0;
    // Takes in at once a manuscript edit the window would take in on its next turn (dropping the
    // book, back to Review), so a check started now is not thrown away by it.
    virtual void settle_edits() {}
    // True while an edition preview is being built; a check waits for it.
    virtual bool edition_building() const { return false; }
    // True when an edition is selected (a ready review resumed at Export rebuilds its preview).
    virtual bool edition_selected() const { return false; }

    // ---- the frame ----
    virtual void persist() = 0;
    virtual void navigate_step(int step) = 0;
    virtual void update_workflow() = 0;
    virtual void workflow_forward() = 0;
    // Starts the window's 20 ms poll, which calls `ReviewStep::poll` while a check is pending.
    virtual void start_poll() = 0;
    // The status line and the window's failure report (status line and a warning box).
    virtual void set_status(const QString& text) = 0;
    virtual void error(const QString& text) = 0;
    virtual shell::Prompts& prompts() = 0;
    // The window itself: parent of the step's dialogs.
    virtual QWidget* widget() = 0;

    // The step pages, and the chrome whose second set the Review page holds and shows while it
    // is current.
    virtual QTabWidget* tabs() = 0;
    virtual FormatChrome& chrome() = 0;

    // ---- the other steps (each does nothing until its step exists) ----
    virtual void refresh_matter() {}
    virtual void refresh_editions() {}
    virtual void build_preview() {}
    virtual void schedule_live_preview() {}
    // "Prepare Manuscript…".
    virtual void prepare_manuscript() {}
    // Opens the section editor on the matter record of `section_id` (after refreshing the matter
    // lists); `saved` runs once the author saved it.
    virtual void edit_section(const QString& section_id, std::function<void()> saved) {
        (void)section_id;
        (void)saved;
    }
    // Stores the matter records, persists and schedules the live preview.
    virtual void commit_matter() {}
    // Records this window as the session's `formatter_review` and, when it is a window of its own
    // rather than a hub page, hides it; called as the author goes to the manuscript.
    virtual void leave_for_manuscript() {}
};

}  // namespace evrelle::format_workspace
