// The account client on loopback against a real evrelle-service (started here with a certificate
// of its own): building a client through the factory, as every worker job does, and one
// authenticated request (token exchange, vault write, request), on a kept client and on a fresh
// one that also makes its TLS connection; the author's library of 2,000 books in 40 pages; money read
// from text; and the hub's local account files, which build a client and read its cached profile
// on every call: the catalog over 200 records and one ownership answer, and one preferences save.
#include "accounts/account_client.h"
#include "author_hub/catalog.h"
#include "author_hub/preferences.h"
#include "bench_main.h"
#include "local_service.h"
#include "common/money.h"
#include "service/database.h"
#include "service/store.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>

using namespace evrelle;
using namespace evrelle::accounts;

namespace {

constexpr int LIBRARY_BOOKS = 2000;

// The shared local service with the author's library of LIBRARY_BOOKS books, written straight into
// its store once.
bench::LocalService& library_service() {
    static bench::LocalService* service = [] {
        bench::LocalService* made = &bench::LocalService::instance();
        service::Store store(made->path(QStringLiteral("service/service.sqlite")));
        service::db::write_transaction(store.database(), [&] {
            for (int index = 0; index < LIBRARY_BOOKS; ++index) {
                service::Publication publication;
                publication.id = QStringLiteral("book-%1").arg(index);
                publication.account_id = json_text(made->profile()["account"], "accountId");
                publication.title = QStringLiteral("A Novel, Volume %1").arg(index);
                publication.created_at = QStringLiteral("2026-01-01T00:00:00+00:00");
                store.insert_publication(publication);
            }
        });
        return made;
    }();
    return *service;
}

void BM_AccountClientFactory(benchmark::State& state) {
    library_service();
    for (auto _ : state) {
        EvrelleAccountClient client = account_client();
        benchmark::DoNotOptimize(client.refresh_token);
    }
}
BENCHMARK(BM_AccountClientFactory)->Unit(benchmark::kMillisecond);

void BM_AuthenticatedRequestOnAKeptClient(benchmark::State& state) {
    library_service();
    EvrelleAccountClient client = account_client();
    for (auto _ : state) benchmark::DoNotOptimize(client.profile());
}
BENCHMARK(BM_AuthenticatedRequestOnAKeptClient)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AuthenticatedRequestOnAFreshClient(benchmark::State& state) {
    library_service();
    for (auto _ : state) {
        EvrelleAccountClient client = account_client();
        benchmark::DoNotOptimize(client.profile());
    }
}
BENCHMARK(BM_AuthenticatedRequestOnAFreshClient)->Unit(benchmark::kMillisecond)->UseRealTime();

// The catalog's location, with 200 Format records of the signed-in author.
const QString& catalog_location() {
    static QTemporaryDir* location = [] {
        auto* made = new QTemporaryDir;
        for (int i = 0; i < 200; ++i) {
            author_hub::catalog::register_project(made->path(), QStringLiteral("project-%1").arg(i),
                                                  QStringLiteral("Book %1").arg(i), QStringLiteral("/books/%1.evr").arg(i));
        }
        bench::before_application_ends([made] { delete made; });
        return made;
    }();
    static const QString path = location->path();
    return path;
}

void BM_CatalogEntries200(benchmark::State& state) {
    library_service();
    const QString& location = catalog_location();
    for (auto _ : state) benchmark::DoNotOptimize(author_hub::catalog::entries(location));
}
BENCHMARK(BM_CatalogEntries200)->Unit(benchmark::kMillisecond);

void BM_CatalogOwns(benchmark::State& state) {
    library_service();
    const QString& location = catalog_location();
    for (auto _ : state) benchmark::DoNotOptimize(author_hub::catalog::owns(location, QStringLiteral("project-100")));
}
BENCHMARK(BM_CatalogOwns)->Unit(benchmark::kMillisecond);

void BM_PreferencesSave(benchmark::State& state) {
    library_service();
    const Json account = *account_client().cached_profile();
    int round = 0;
    for (auto _ : state) {
        OrderedJson change = OrderedJson::object();
        change["heroBannerFraming"] = OrderedJson{{"zoom", 1.5}, {"x", 0.25}, {"y", double(++round % 100) / 100}};
        author_hub::preferences::save(account["account"], change);
    }
}
BENCHMARK(BM_PreferencesSave)->Unit(benchmark::kMillisecond);

// 40 pages of 50 with one token exchange.
void BM_AuthorPublicationsOf2000Books(benchmark::State& state) {
    library_service();
    EvrelleAccountClient client = account_client();
    for (auto _ : state) {
        const Json books = client.author_publications();
        if (books.size() != std::size_t(LIBRARY_BOOKS)) state.SkipWithError("the library is incomplete");
    }
}
BENCHMARK(BM_AuthorPublicationsOf2000Books)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MoneyFromText(benchmark::State& state) {
    const char* const texts[] = {"5", "2.675", "  -0.005 ", "1e2", "12345.678", "99999999999999999999999999.99"};
    std::size_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(money(texts[index]));
        index = (index + 1) % std::size(texts);
    }
}
BENCHMARK(BM_MoneyFromText);

}  // namespace
