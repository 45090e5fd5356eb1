/*
 * Registers a factory that creates an Insights page for a hub and wraps its operations as
 * callbacks.
 */
#include "library/ui/insights_install.h"

#include "author_hub/hub/hub_pages.h"
#include "common/registry.h"
#include "library/ui/insights_page.h"

namespace evrelle::library {

void install_insights(Registry& registry) {
    author_hub::AuthorHubPages& pages = registry.edit<author_hub::AuthorHubPages>();
    pages.insights = [](author_hub::AuthorHub& hub) {
        auto* page = new InsightsPage(hub);
        author_hub::HubPage hub_page;
        hub_page.widget = page;
        // The callbacks hold a plain pointer to the page, so they must not be called once the
        // widget is gone.
        hub_page.rebuild = [page] { page->rebuild(); };
        hub_page.clear_test = [page] { page->clear_test(); };
        // Without data the result is a default Json.
        hub_page.data = [page] { return page->data() ? to_sorted(*page->data()) : Json(); };
        return hub_page;
    };
}

}  // namespace evrelle::library
