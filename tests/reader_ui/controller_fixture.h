/*
 * Gives controller tests a real window and journal while the outside effects stay under the test's
 * control. SetUp installs the panels and a removal hook, and make_controller then builds the
 * window and hands it a controller whose callbacks read the fixture's fields. Those fields are
 * consulted at each call, so a test can change the account, the cache or the failure after the
 * controller exists. The remaining helpers register the manuscript to an account and send a reader
 * comment through the real service.
 */
#pragma once
// A window with the full reader controller over a journal in its data folder: a recording cloud
// pass, a chosen signed-in account and notification cache, and reader comments made on the
// window's own manuscript.

#include "author_hub/catalog.h"
#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "panels/panels_plugins.h"
#include "reader_integration/cloud/notifications.h"
#include "reader_integration/ui/reader_controller.h"
#include "reader_integration/ui/reader_screens.h"
#include "support/reader/journal_fixture.h"
#include "support/window/window_test.h"

#include <QDir>
#include <optional>

namespace evrelle::reader::testing {

class ControllerTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The notes column and its dock come with the panels.
        panels::install(registry);
        // Counts each call and returns the prepared list instead of carrying out removals.
        registry.edit<BetaHooks>().finish_pending_removals = [this](const ReaderStore&) {
            ++removal_jobs;
            return removed;
        };
    }

    ReaderController& make_controller() {
        shell::MainWindow& window = make_window();
        ReaderControllerOptions options;
        options.pass = [this] {
            // Counted before the throw, so failed passes are included.
            ++passes;
            if (pass_failure) throw Error(*pass_failure);
        };
        options.current_owner = [this] { return owner; };
        options.current_cache = [this](const ReaderStore& store) -> std::optional<NotificationCache> {
            // An empty cache owner stands for having no notification cache.
            if (cache_owner.isEmpty()) return std::nullopt;
            return NotificationCache(store, cache_owner);
        };
        auto made = std::make_unique<ReaderController>(
            window, std::make_unique<ReaderStore>(QDir(data()).filePath(QStringLiteral("reader"))), std::move(options));
        // Taken before the move; the object keeps its address when the window takes over the
        // pointer.
        ReaderController& controller = *made;
        window.set_reader_controller(std::move(made));
        // Stopped so that timer ticks do not start work in the middle of a test.
        controller.timer().stop();
        return controller;
    }

    static shell::DocumentSession& session_of(ReaderController& controller) {
        return *controller.window().active_session();
    }
    static QString project_of(ReaderController& controller) { return ident(controller.window().project()); }

    // The account owns the window's manuscript in the beta catalog.
    void own(ReaderController& controller, const QString& account) {
        // Sets the account reported as signed in as well as the owner in the catalog, so the two
        // agree.
        owner = account;
        author_hub::catalog::register_project_as(account, controller.window().location(), project_of(controller),
                                                 QStringLiteral("Book"), {},
                                                 QLatin1String(author_hub::catalog::BETA_MANUSCRIPTS), false);
    }

    // A reader's comment on the first `passage` of the manuscript as it reads now.
    QString comment_on(ReaderController& controller, const QString& passage) {
        const ReaderStore& store = controller.store();
        // The reader is added on first use and shared by later comments in the same test.
        if (reader.isEmpty()) reader = store.add_reader(QStringLiteral("rae@example.com"), QStringLiteral("Rae"));
        const QString text = text_of(session_of(controller));
        PushPayload payload;
        payload.document_id = project_of(controller);
        payload.title = QStringLiteral("Book");
        payload.content = text;
        payload.push_type = QStringLiteral("whole");
        payload.source_version = uid();
        // A comment has to refer to a stored snapshot, so the current text is delivered first.
        const Snapshot snapshot = controller.service().prepare(payload, {reader}).front();
        // The passage must occur in the manuscript, since a miss gives -1 and useless offsets; a
        // repeated passage resolves to its first occurrence.
        const qsizetype start = text.indexOf(passage);
        const QString id = uid();
        const Json comment{{"comment_id", id.toStdString()},
                           {"snapshot_id", snapshot.snapshot_id.toStdString()},
                           {"document_id", snapshot.document_id.toStdString()},
                           {"reader_id", reader.toStdString()},
                           {"selected_text", passage.toStdString()},
                           {"start_offset", start},
                           {"end_offset", start + passage.size()},
                           {"text_before", text.left(start).right(32).toStdString()},
                           {"text_after", text.mid(start + passage.size()).left(32).toStdString()},
                           {"comment", "Lovely line"},
                           {"created_at", now().toStdString()},
                           {"status", "submitted"}};
        controller.service().receive_comment(reader, to_ordered(comment));
        return id;
    }

    // The result points into the given rows, so the caller must keep them alive and not pass a
    // temporary. It is null when no row has the id.
    static const Json* row_of(const Json& rows, const QString& id) {
        for (const Json& row : rows)
            if (json_text(row, "id") == id) return &row;
        return nullptr;
    }

    int passes = 0;
    int removal_jobs = 0;
    std::vector<QString> removed;
    // While set, each pass throws an Error with this text.
    std::optional<QString> pass_failure;
    QString owner;
    QString cache_owner;
    QString reader;
};

}  // namespace evrelle::reader::testing
