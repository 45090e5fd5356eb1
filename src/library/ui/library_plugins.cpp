/*
 * Connects the library's pages and data to the author hub by storing lambdas in three sets of
 * registry hooks: the library load, the beta reading works and the hub's pages. The hub calls a
 * page hook with itself and gets back a widget together with the operations it may use on it.
 * Those operations capture the widget as a raw pointer, and several capture the hub by reference,
 * so they are usable while both are alive. My Books reaches the Dashboard through the hub, which
 * lets the two pages share the Dashboard's card operations.
 */
#include "library/ui/library_plugins.h"

#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_pages.h"
#include "author_hub/hub/library_hooks.h"
#include "common/registry.h"
#include "library/library_loader.h"
#include "library/ui/book_workspace_view.h"
#include "library/ui/dashboard_home.h"
#include "library/ui/insights_page.h"
#include "library/ui/library_cards.h"
#include "library/ui/library_page.h"
#include "library/works.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/ui/reader_controller.h"
#include "reader_integration/ui/reader_screens.h"
#include "shell/main_window.h"

#include <QCheckBox>
#include <algorithm>
#include <iterator>

namespace evrelle::library {

// Assigns to single members of each hook set, so members of the same set that other code filled in
// stay as they are. Running it again replaces these hooks with equal ones.
void install(Registry& registry) {
    registry.edit<author_hub::LibraryHooks>().load_projects = [](shell::MainWindow& window, const Projects& local) {
        // The journal is the window's reader controller's; the placeholder has none.
        std::optional<QString> journal;
        // The cast gives null for the placeholder, which leaves the journal unset and passes that
        // absence on to beta_sources.
        if (const auto* reader = dynamic_cast<const reader::ReaderController*>(window.reader_integration()))
            journal = reader->store().directory();
        return author_hub::ProjectsLoad{load_projects_async(local, beta_sources(journal))};
    };
    registry.edit<reader::BetaHooks>().aggregate_works = [](const Projects& projects) {
        std::vector<reader::AuthorWork> works;
        // Only the book and the beta of a work are handed over, and either pointer may be null.
        for (const AuthorWork& work : aggregate_works(projects)) works.push_back({work.book(), work.beta()});
        return works;
    };
    registry.edit<author_hub::AuthorHubPages>().service_notice = [](author_hub::AuthorHub& hub) {
        auto* notice = new ServiceNotice(&hub, [&hub] { hub.refresh(); });
        notice->hide();
        author_hub::ServiceNotice operations;
        operations.widget = notice;
        operations.set_text = [notice](const QString& message) { notice->setText(message); };
        operations.clear = [notice] { notice->clear(); };
        operations.main_message = [notice] { return notice->main_message; };
        operations.set_compact = [notice](bool compact) { notice->set_compact(compact); };
        return operations;
    };
    registry.edit<author_hub::AuthorHubPages>().dashboard = [](author_hub::AuthorHub& hub) {
        auto* page = new DashboardPage(hub);
        author_hub::HubPage hub_page;
        hub_page.widget = page;
        hub_page.refresh_content = [page](const Projects& projects, const Json& account) { page->refresh_content(projects, account); };
        return hub_page;
    };
    registry.edit<author_hub::AuthorHubPages>().books = [](author_hub::AuthorHub& hub) {
        auto* page = new LibraryPage(hub);
        // The all-books grid's cards act as the Dashboard's cards do.
        const auto dashboard = [&hub] { return qobject_cast<DashboardPage*>(hub.page(author_hub::AuthorHub::PAGE_HOME).widget); };
        // The Dashboard is looked up at each click rather than when this page is built, so the
        // order in which the hub creates its pages does not matter. If the home page is not a
        // DashboardPage, the click does nothing.
        page->open_dashboard_book = [dashboard](const DashboardBook& book) {
            if (DashboardPage* home = dashboard()) home->open_dashboard_book(book);
        };
        page->remove_dashboard_item = [dashboard](const QString& section, const ProjectPtr& record) {
            if (DashboardPage* home = dashboard()) home->remove_dashboard_item(section, record);
        };
        author_hub::HubPage hub_page;
        hub_page.widget = page;
        hub_page.refresh_content = [page](const Projects& projects, const Json& account) {
            page->refresh_content(projects, account);
        };
        hub_page.rebuild = [page] { page->rebuild(); };
        return hub_page;
    };
    registry.edit<author_hub::AuthorHubPages>().work_view = [](author_hub::AuthorHub& hub, const Projects& work) -> QWidget* {
        // Null records are dropped first, because the next lines dereference the front record and
        // a list without a usable one must end in a null view.
        Projects records;
        std::copy_if(work.begin(), work.end(), std::back_inserter(records), [](const ProjectPtr& record) { return bool(record); });
        if (records.empty()) return nullptr;
        const ProjectPtr& first = records.front();
        // The key follows the rule aggregate_works uses, remote id before project id. The records
        // are taken as one work as they come and are not matched again.
        return new WorkManagementView(AuthorWork{first->remote_id.isEmpty() ? first->project_id : first->remote_id, records}, hub);
    };
    registry.edit<author_hub::AuthorHubPages>().insights = [](author_hub::AuthorHub& hub) {
        auto* page = new InsightsPage(hub);
        author_hub::HubPage hub_page;
        hub_page.widget = page;
        hub_page.rebuild = [page] { page->rebuild(); };
        hub_page.clear_test = [page] { page->clear_test(); };
        // Before the page has data this gives a null Json instead of an empty object.
        hub_page.data = [page] { return page->data() ? to_sorted(*page->data()) : Json(); };
        hub_page.set_overlay = [page](bool on) { page->overlay()->setChecked(on); };
        return hub_page;
    };
}

}  // namespace evrelle::library
