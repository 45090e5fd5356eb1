#pragma once
// The hub's library load as its loader gives it, for tests of the library's pages.
#include "author_hub/records.h"

#include <QPromise>
#include <memory>

namespace evrelle::library::shelf_testing {

// `records` at once when `state` is "ready"; otherwise `records` first and a result that ends in
// `state` ("auth", "error", …) or, for "loading", is kept running in `promise`.
inline author_hub::ProjectsLoad library_load(const author_hub::Projects& records, const Json& account, const QString& state,
                                             std::shared_ptr<QPromise<author_hub::AuthorLibrary>>& promise) {
    if (state == QLatin1String("ready")) return records;
    promise = std::make_shared<QPromise<author_hub::AuthorLibrary>>();
    promise->start();
    if (state != QLatin1String("loading")) {
        author_hub::AuthorLibrary library;
        library.projects = records;
        library.account = account;
        library.state = state;
        promise->addResult(library);
        promise->finish();
    }
    return author_hub::PendingLoad{records, nullptr, promise->future()};
}

}  // namespace evrelle::library::shelf_testing
