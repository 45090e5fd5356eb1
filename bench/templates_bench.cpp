// The author's own templates on the generated 120,000-word novel: saving one, opening My
// Templates with it (listing and its first-page picture) and making a new document from it.
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "workspace/template_gallery.h"
#include "templates/user_templates.h"

#include <QListWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// A data folder holding one template made from the novel.
const QString& location() {
    static QTemporaryDir folder;
    static const QString path = [] {
        workspace::templates::save_user_template(folder.path(), novel(), QStringLiteral("Novel"));
        return folder.path();
    }();
    return path;
}

}  // namespace

static void BM_SaveAsTemplate(benchmark::State& state) {
    QTemporaryDir folder;
    for (auto _ : state) workspace::templates::save_user_template(folder.path(), novel(), QStringLiteral("Novel"));
}
BENCHMARK(BM_SaveAsTemplate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The gallery built (user templates listed) and My Templates shown with its thumbnail.
static void BM_MyTemplates(benchmark::State& state) {
    const QString& data = location();
    int cards = 0;
    for (auto _ : state) {
        workspace::TemplateGallery gallery(data);
        gallery.categories->setCurrentIndex(4);
        cards = gallery.cards->count();
    }
    state.counters["cards"] = cards;
}
BENCHMARK(BM_MyTemplates)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The document made from the template and shown: populated and paginated.
static void BM_NewDocumentFromTemplate(benchmark::State& state) {
    const QString& data = location();
    const QString id = workspace::templates::list_user_templates(data).front().id;
    int pages = 0;
    for (auto _ : state) {
        const model::ProjectRecord project = workspace::templates::create_user_document(data, id);
        QTextDocument document;
        model::populate(document, project);
        layout::BookLayout book(document, project);
        pages = book.refresh();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_NewDocumentFromTemplate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
