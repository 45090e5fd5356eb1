// The help articles: loading the shipped folder as the window does at start, and one keystroke in
// the help centre's search (the search, the result list and the first match shown) over the
// shipped articles and over 2,000 generated ones.
#include "common/json.h"
#include "help/content/help_content.h"
#include "help/help_center.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

const QStringList KEYSTROKES{QStringLiteral("m"), QStringLiteral("ma"), QStringLiteral("mar"), QStringLiteral("marg"),
                             QStringLiteral("margi"), QStringLiteral("margin"), QStringLiteral("margins"), QString()};

// 2,000 articles of about the shipped length, over eight categories.
QString generated_folder(const QTemporaryDir& folder) {
    const char* words[] = {"margin", "chapter", "reader", "export", "style", "heading", "page", "font", "beta", "cover"};
    Json list = Json::array();
    for (int index = 0; index < 2000; ++index) {
        std::string body;
        for (int word = 0; word < 60; ++word) body += std::string(words[(index + word * 7) % 10]) + (word % 12 == 11 ? ". " : " ");
        list.push_back({{"id", "topic_" + std::to_string(index)},
                        {"title", std::string("Topic ") + words[index % 10] + " " + std::to_string(index)},
                        {"category", std::string("Category ") + std::to_string(index % 8)},
                        {"summary", std::string("What the ") + words[(index + 3) % 10] + " setting does."},
                        {"body", {body, body, body}},
                        {"keywords", {words[(index + 5) % 10], "setting"}}});
    }
    QFile file(folder.filePath(QStringLiteral("generated.json")));
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::fromStdString(list.dump()));
    return folder.path();
}

void type_in_search(benchmark::State& state, const QString& directory) {
    const help::HelpContent content(directory);
    help::HelpCenter center(content, {});
    qsizetype next = 0;
    for (auto _ : state) {
        center.search_field()->setText(KEYSTROKES[next]);
        next = (next + 1) % KEYSTROKES.size();
    }
}

}  // namespace

static void BM_LoadShippedHelp(benchmark::State& state) {
    for (auto _ : state) {
        const help::HelpContent content(help::resource_directory());
        benchmark::DoNotOptimize(content.ids().size());
    }
}
BENCHMARK(BM_LoadShippedHelp)->Unit(benchmark::kMillisecond);

static void BM_SearchKeystrokeShipped(benchmark::State& state) { type_in_search(state, help::resource_directory()); }
BENCHMARK(BM_SearchKeystrokeShipped)->Unit(benchmark::kMillisecond);

static void BM_SearchKeystrokeGenerated(benchmark::State& state) {
    const QTemporaryDir folder;
    type_in_search(state, generated_folder(folder));
}
BENCHMARK(BM_SearchKeystrokeGenerated)->Unit(benchmark::kMillisecond);
