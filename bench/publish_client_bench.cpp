// Publish's requests on loopback against a real evrelle-service: a save of a 200 KiB draft (a
// fresh client per save, as every wizard job makes one), the publication of a 12 MiB edition
// (account check, prepare with its upload, activate), and the service's own check of such an
// edition in process. Targets: save 50 ms, publish 2 s, check 500 ms.
#include "common/json_writer.h"
#include "common/storage/zip.h"
#include "local_service.h"
#include "publish/client/publishing_client.h"
#include "service/publishing_package.h"

#include <QRandomGenerator>
#include <QUuid>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

const QString BOOK = QStringLiteral("8f14e45f-ceea-467f-a0e6-4a1b2c3d4e5f");

Json large_draft(qsizetype bytes) {
    Json details = Json::object();
    const std::string paragraph(1000, 'x');
    for (qsizetype index = 0; index * 1000 < bytes; ++index) details["page" + std::to_string(index)] = paragraph;
    return Json{{"projectId", "p-1"}, {"currentStep", "book_details"}, {"bookDetails", details}};
}

// A stored edition of about 12 MiB: the manifest and one incompressible picture.
const QByteArray& edition() {
    static const QByteArray package = [] {
        QByteArray picture(12 * 1024 * 1024 - 4096, Qt::Uninitialized);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
        zip::Writer writer{zip::EarliestTime{}};
        writer.add("assets/picture.png", picture, zip::Method::store);
        writer.add("manifest.json",
                   encoded(Json{{"formatVersion", 1}, {"publicationId", BOOK.toStdString()}, {"version", std::string(64, 'a')}}),
                   zip::Method::store);
        return writer.finish();
    }();
    return package;
}

// The service's CPU time per iteration, beside the client's own (the benchmark's CPU column).
void report_service_cpu(benchmark::State& state, double before) {
    state.counters["service_cpu_ms"] =
        benchmark::Counter((bench::LocalService::instance().cpu_seconds() - before) * 1000.0 / double(state.iterations()));
}

void BM_SaveDraftOf200KiB(benchmark::State& state) {
    const bench::LocalService& service = bench::LocalService::instance();
    const Json draft = large_draft(200 * 1024);
    // The benchmark runs this function more than once; each run goes on from the stored copy.
    accounts::EvrelleAccountClient session = accounts::account_client();
    const Json stored = publish::load_draft(session, BOOK)["draft"];
    Json revision = stored.is_object() ? stored["revision"] : Json(nullptr);
    int step = 0;
    const double before = service.cpu_seconds();
    for (auto _ : state) {
        Json changed = draft;
        changed["bookDetails"]["step"] = ++step;
        accounts::EvrelleAccountClient client = accounts::account_client();
        revision = publish::save_draft(client, BOOK, changed, revision, nullptr)["revision"];
    }
    report_service_cpu(state, before);
}
BENCHMARK(BM_SaveDraftOf200KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PublishOf12MiB(benchmark::State& state) {
    const bench::LocalService& service = bench::LocalService::instance();
    const QString account_id = json_text(service.profile()["account"], "accountId");
    accounts::EvrelleAccountClient session = accounts::account_client();
    const Json loaded = publish::load_draft(session, BOOK);
    Json revision = loaded["draft"].is_object() ? loaded["draft"]["revision"] : Json(nullptr);
    revision = publish::save_draft(session, BOOK, Json{{"projectId", "p-1"}}, revision,
                                   loaded["publication"].is_object() ? loaded["publication"]["currentVersion"] : Json(nullptr))["revision"];
    Json live = loaded["publication"].is_object() ? loaded["publication"]["currentVersion"] : Json(nullptr);
    const Json manifest{{"publicationId", BOOK.toStdString()}, {"version", std::string(64, 'a')}};
    const double before = service.cpu_seconds();
    for (auto _ : state) {
        accounts::EvrelleAccountClient client = accounts::account_client();
        const Json record = publish::publish(client, account_id, edition(), manifest, Json::object(),
                                             QUuid::createUuid().toString(QUuid::WithoutBraces), revision, live);
        live = record["currentVersionId"];
    }
    report_service_cpu(state, before);
    state.SetBytesProcessed(state.iterations() * edition().size());
}
BENCHMARK(BM_PublishOf12MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ServicePrepareCheckOf12MiB(benchmark::State& state) {
    const QByteArray& package = edition();
    for (auto _ : state) {
        const service::PackageCheck check = service::check_package(package, BOOK);
        if (!check.manifest) state.SkipWithError(qPrintable(check.refusal));
    }
    state.SetBytesProcessed(state.iterations() * package.size());
}
BENCHMARK(BM_ServicePrepareCheckOf12MiB)->Unit(benchmark::kMillisecond);

}  // namespace
