// The writing aids from the command line: the analysis engine, its display policy, the overlays
// of an offscreen editor and crutch-word matching.
#include "editor/core/editing_core.h"
#include "pmqtool.h"

#include "aids/aids_plugins.h"
#include "aids/analysis_overlays.h"
#include "aids/engine/analysis.h"
#include "aids/engine/author_policy.h"
#include "aids/paragraph_data.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "editor/paged_editor.h"
#include "model/mapping/document.h"
#include "model/record/crutch_words.h"
#include "model/record/project.h"
#include "model/storage/package.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace evrelle::pmqtool {
namespace {

constexpr const char* ANALYZE_USAGE = "analyze [--layers NAMES] [--statistics] [--shown] (--text TEXT | FILE)";
constexpr const char* POLICY_USAGE = "policy FILE show|sensitivity VALUE|allow LAYER WORD|mute RULE|reset";
constexpr const char* OVERLAYS_USAGE = "overlays IN.pmq OUT.png [--layers NAMES]";
constexpr const char* CRUTCH_USAGE = "crutch TEXT [--words JSON]";

// Keys in their order, non-ASCII as itself.
QByteArray json_lines(const OrderedJson& value) {
    JsonStyle style = JsonStyle::ordinary();
    style.ensure_ascii = false;
    return QByteArray::fromStdString(write_json(value, style));
}

// Goes by the extension alone and ignores case, so DRAFT.PMQ counts as a package while a file
// under another extension is read as JSON.
bool is_package(const QString& path) { return path.endsWith(QLatin1String(".pmq"), Qt::CaseInsensitive); }

// A manuscript from a package or a record's JSON form, validated so that it can be shown.
model::ProjectRecord manuscript(const QString& path) {
    return is_package(path) ? model::load(path) : model::validate(read_record(path));
}

// The stored project id of a file as it stands, unvalidated.
QString stored_project_id(const QString& path) {
    // The policy commands need no more than this id, so a package has just its manifest loaded
    // rather than the whole manuscript.
    const Json manifest = is_package(path) ? model::load_manifest(path) : read_record(path).manifest;
    return json_text(manifest, "projectId");
}

// Splits at commas, drops empty pieces and trims the rest, so "a, b,,c" gives the set a, b, c.
// Names are not checked against the known layers here, and an empty argument gives an empty set,
// not all layers.
QSet<QString> layer_names(const QString& names) {
    QSet<QString> layers;
    for (const QString& name : names.split(',', Qt::SkipEmptyParts)) layers.insert(name.trimmed());
    return layers;
}

// Turns either the given text or each block of a manuscript into paragraph samples, then prints
// statistics or the list of hits for them. The statistics branch returns before the analysis, so
// --layers and --shown have no effect together with --statistics.
const Register analyze_command{{"analyze", ANALYZE_USAGE, [](const QStringList& args) {
    QSet<QString> layers = aids::all_layers();
    bool want_statistics = false, shown = false;
    std::optional<QString> text, file;
    for (int i = 0; i < args.size(); ++i) {
        // An option that needs a value is matched only when one follows. A trailing --layers
        // therefore falls through to the last branch, where it is neither an option nor a file
        // name, and ends in the usage text. The value itself is taken as it stands, even if it
        // begins with two dashes.
        if (args[i] == QLatin1String("--layers") && i + 1 < args.size()) layers = layer_names(args[++i]);
        else if (args[i] == QLatin1String("--statistics")) want_statistics = true;
        else if (args[i] == QLatin1String("--shown")) shown = true;
        else if (args[i] == QLatin1String("--text") && i + 1 < args.size()) text = args[++i];
        else if (!args[i].startsWith(QLatin1String("--")) && !file) file = args[i];
        else usage_error(ANALYZE_USAGE);
    }
    // Exactly one source must be given: the two flags are equal when both or neither are present,
    // and both cases are refused.
    if (text.has_value() == file.has_value()) usage_error(ANALYZE_USAGE);

    std::vector<aids::ParagraphSample> samples;
    QString project_id;
    if (text) {
        samples.push_back({0, *text});
    } else {
        const model::ProjectRecord project = manuscript(*file);
        project_id = json_text(project.manifest, "projectId");
        // The samples come from a real text document filled from the record, one for each block in
        // document order, because paragraph_data works on a QTextBlock.
        QTextDocument document;
        model::populate(document, project);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            samples.push_back(aids::paragraph_data(block));
    }
    if (want_statistics) {
        print(json_lines(aids::statistics(samples).to_json()));
        return 0;
    }
    std::vector<aids::AnalysisHit> hits = aids::analyze(samples, layers);
    // The engine's raw hits pass through the author's policy only with --shown, so the two runs
    // can be compared to see what the policy holds back. The id is captured by value, which leaves
    // the policy's callback independent of this function's variables.
    if (shown) hits = aids::AuthorPolicy([project_id] { return project_id; }).filter_hits(hits);
    OrderedJson list = OrderedJson::array();
    for (const aids::AnalysisHit& hit : hits) list.push_back(hit.to_json());
    print(json_lines(list));
    return 0;
}}};

// Each action is matched together with its exact argument count. A known action with too few or
// too many arguments matches no branch and reaches the usage error at the end, just like an
// unknown one.
const Register policy_command{{"policy", POLICY_USAGE, [](const QStringList& args) {
    if (args.size() < 2) usage_error(POLICY_USAGE);
    const QString project_id = stored_project_id(args[0]);
    aids::AuthorPolicy policy([project_id] { return project_id; });
    const QString& action = args[1];
    auto answer = [](bool value) {
        print(value ? "true" : "false");
        return 0;
    };
    if (action == QLatin1String("show") && args.size() == 2) {
        // A value that was never stored is printed as null, which keeps it apart from one stored
        // as an empty string.
        auto stored = [&](const std::optional<QString>& value) {
            return value ? OrderedJson(to_std(*value)) : OrderedJson(nullptr);
        };
        OrderedJson shown = OrderedJson::object();
        shown["group"] = to_std(policy.group());
        // Sensitivity is read straight from QSettings under a key without the project id, whereas
        // the two lists below are asked of the policy object.
        const QVariant sensitivity = QSettings().value(QString::fromLatin1(aids::SETTINGS_KEY));
        shown["sensitivity"] = stored(sensitivity.isValid() ? std::optional(sensitivity.toString()) : std::nullopt);
        shown["allowedWords"] = stored(policy.stored_text("allowedWords"));
        shown["mutedDialogueRules"] = stored(policy.stored_text("mutedDialogueRules"));
        print(json_lines(shown));
        return 0;
    }
    if (action == QLatin1String("sensitivity") && args.size() == 3) {
        policy.set_sensitivity(args[2]);
        return answer(true);
    }
    // The policy learns from analysis hits, so allow and mute make one by hand and fill in just
    // the fields for their action, including the flag that marks the hit as eligible. The policy's
    // own answer is printed as true or false.
    aids::AnalysisHit hit;
    if (action == QLatin1String("allow") && args.size() == 4) {
        hit.layer = args[2];
        hit.word = args[3];
        hit.allow_word = true;
        return answer(policy.allow_word(hit));
    }
    if (action == QLatin1String("mute") && args.size() == 3) {
        hit.rule = args[2];
        hit.in_dialogue = true;
        return answer(policy.mute_rule_in_dialogue(hit));
    }
    if (action == QLatin1String("reset") && args.size() == 2) return answer(policy.reset_project_learning());
    usage_error(POLICY_USAGE);
}}};

// Builds an editor with the overlays on top, waits for their analysis to arrive through the event
// loop and saves what the viewport then shows.
const Register overlays_command{{"overlays", OVERLAYS_USAGE, [](const QStringList& args) {
    QSet<QString> layers = aids::all_layers();
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--layers") && i + 1 < args.size()) layers = layer_names(args[++i]);
        else files << args[i];
    }
    if (files.size() != 2) usage_error(OVERLAYS_USAGE);
    Registry registry;
    // The plugins go into the registry before the editor is constructed from it.
    aids::install(registry);
    editor::PagedEditor editor(nullptr, registry);
    editor.resize(1000, 1200);
    editor.set_project(model::load(files[0]));
    editor.set_zoom(100);
    editor.show();
    // Pages are laid out and the view is scrolled to the top before the overlays exist, so the
    // picture starts at the beginning of the manuscript.
    editor.core().repaginate();
    editor.verticalScrollBar()->setValue(0);
    aids::AnalysisOverlays overlays(editor);
    // The flag is connected before any layer is enabled, so a result that arrives during
    // set_enabled is noticed. Quitting a loop that is not yet running has no effect, so without
    // the flag such a result would be waited for in vain.
    bool collected = false;
    QObject::connect(&overlays, &aids::AnalysisOverlays::collected, [&collected] { collected = true; });
    for (const QString& layer : layers) overlays.set_enabled(layer, true);
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QObject::connect(&overlays, &aids::AnalysisOverlays::collected, &loop, &QEventLoop::quit);
    if (!collected) loop.exec();
    // The loop ends either by the signal or by the timer, and only the flag tells which. If it is
    // still false, the five seconds have run out and no picture is written.
    if (!collected) throw Error(QStringLiteral("No analysis result arrived within 5 seconds."));
    // Only the viewport is captured, so text further down the manuscript is not in the picture.
    if (!editor.viewport()->grab().save(files[1], "PNG")) throw Error(QStringLiteral("Cannot write %1").arg(files[1]));
    return 0;
}}};

// The crutch words of TEXT as [offset, length, slot], UTF-16; the entries are those of settings
// {"crutchWords": JSON}, the defaults without.
const Register crutch_command{{"crutch", CRUTCH_USAGE, [](const QStringList& args) {
    if (args.size() != 1 && !(args.size() == 3 && args[1] == QLatin1String("--words"))) usage_error(CRUTCH_USAGE);
    Json settings = Json::object();
    // Without --words the settings object stays empty, and entries_for then supplies the defaults.
    // Text that does not parse is refused before any matching starts.
    if (args.size() == 3) {
        const std::optional<Json> words = parse_json(to_std(args[2]));
        if (!words) throw Error(QStringLiteral("--words is not JSON"));
        settings["crutchWords"] = *words;
    }
    OrderedJson found = OrderedJson::array();
    for (const model::CrutchMatch& match : model::matches(args[0], model::entries_for(settings)))
        found.push_back(OrderedJson::array({match.offset, match.length, match.slot}));
    print(json_lines(found));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
