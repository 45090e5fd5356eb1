#include "library/ui/library_plugins.h"

#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_pages.h"
#include "author_hub/hub/library_hooks.h"
#include "common/registry.h"
#include "library/library_loader.h"
#include "library/ui/insights_page.h"
#include "library/ui/library_cards.h"
#include "library/works.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/ui/reader_controller.h"
#include "reader_integration/ui/reader_screens.h"
#include "shell/main_window.h"

#include <QCheckBox>

namespace evrelle::library {

void install(Registry& registry) {
    registry.edit<author_hub::LibraryHooks>().load_projects = [](shell::MainWindow& window, const Projects& local) {
        // The journal is the window's reader controller's; the placeholder has none.
        std::optional<QString> journal;
        if (const auto* reader = dynamic_cast<const reader::ReaderController*>(window.reader_integration()))
            journal = reader->store().directory();
        return author_hub::ProjectsLoad{load_projects_async(local, beta_sources(journal))};
    };
    registry.edit<reader::BetaHooks>().aggregate_works = [](const Projects& projects) {
        std::vector<reader::AuthorWork> works;
        for (const AuthorWork& work : aggregate_works(projects)) works.push_back({work.book(), work.beta()});
        return works;
    };
    registry.edit<author_hub::AuthorHubPages>().service_notice = [](author_hub::AuthorHub& hub) {
        auto* notice = new ServiceNotice(&hub);
        notice->hide();
        author_hub::ServiceNotice operations;
        operations.widget = notice;
        operations.set_text = [notice](const QString& message) { notice->setText(message); };
        operations.clear = [notice] { notice->clear(); };
        operations.main_message = [notice] { return notice->main_message; };
        operations.set_compact = [notice](bool compact) { notice->set_compact(compact); };
        return operations;
    };
    registry.edit<author_hub::AuthorHubPages>().insights = [](author_hub::AuthorHub& hub) {
        auto* page = new InsightsPage(hub);
        author_hub::HubPage hub_page;
        hub_page.widget = page;
        hub_page.rebuild = [page] { page->rebuild(); };
        hub_page.clear_test = [page] { page->clear_test(); };
        hub_page.data = [page] { return page->data() ? to_sorted(*page->data()) : Json(); };
        hub_page.set_overlay = [page](bool on) { page->overlay()->setChecked(on); };
        return hub_page;
    };
}

}  // namespace evrelle::library
