// pmqtool insights: what the Insights dashboard shows of a payload, one value's text, and where a
// chart draws its points.
#include "common/error.h"
#include "common/json_writer.h"
#include "library/insights_model.h"
#include "library/insights_pages.h"
#include "pmqtool.h"

namespace evrelle::pmqtool {

// Named, so that the tool's one unity batch keeps these apart from other commands' helpers.
namespace insights_command {

// Turns an insights payload, a single value or a list of chart numbers into text for the console.
// The first argument picks the form: --cell, --chart or else a payload path. The dashboard and
// chart forms read their file with read_ordered, let the library work out the model or geometry,
// and copy the result member by member into one ordered JSON object, printed once at the end.
// Input that cannot be used is thrown as an Error, which main prints to stderr before it returns
// 1.
constexpr const char* INSIGHTS_USAGE =
    "insights PAYLOAD.json | insights --cell JSON [--percent|--seconds] | "
    "insights --chart VALUES.json --size W H [--unit U] [--bars]";

// Indented, in the order the dashboard shows things.
QByteArray output(const OrderedJson& value) {
    JsonStyle style = JsonStyle::indented();
    // Sorted keys would undo the order in which the members were appended.
    style.sort_keys = false;
    return QByteArray::fromStdString(write_json(value, style));
}

// JSON strings hold UTF-8, which toStdString produces; a null QString becomes an empty string, not
// a JSON null.
OrderedJson text_value(const QString& text) { return OrderedJson(text.toStdString()); }

OrderedJson cards(const QList<library::MetricCardData>& metrics) {
    OrderedJson list = OrderedJson::array();
    for (const library::MetricCardData& card : metrics) {
        OrderedJson item = OrderedJson::object();
        append_member(item, "title", text_value(card.title));
        append_member(item, "value", text_value(card.value));
        append_member(item, "detail", text_value(card.detail));
        append_member(item, "definition", text_value(card.definition));
        list.push_back(std::move(item));
    }
    return list;
}

// Builds one object per mode with its points nested inside, keeping the order of both lists.
OrderedJson modes(const library::ChartModes& chart_modes) {
    OrderedJson list = OrderedJson::array();
    for (const library::ChartMode& mode : chart_modes) {
        OrderedJson points = OrderedJson::array();
        for (const library::ChartPoint& point : mode.points) {
            OrderedJson item = OrderedJson::object();
            append_member(item, "label", text_value(point.label));
            append_member(item, "short", text_value(point.tick()));
            // The unit belongs to the mode, so it has to be handed over together with the point.
            append_member(item, "description", text_value(library::point_description(point, mode.unit)));
            points.push_back(std::move(item));
        }
        OrderedJson item = OrderedJson::object();
        append_member(item, "name", text_value(mode.name));
        append_member(item, "unit", text_value(mode.unit));
        append_member(item, "bars", mode.bars);
        append_member(item, "points", std::move(points));
        list.push_back(std::move(item));
    }
    return list;
}

// The keys are parameters because callers need title with subtitle as well as title with detail.
// The result is a plain object, so a caller may append more, as the signals and feature cards do
// with target.
OrderedJson pair(const char* first_key, const QString& first, const char* second_key, const QString& second) {
    OrderedJson item = OrderedJson::object();
    append_member(item, first_key, text_value(first));
    append_member(item, second_key, text_value(second));
    return item;
}

OrderedJson read_ordered(const QString& path) {
    const QByteArray bytes = read_file(path);
    // The view points into bytes without copying them, so bytes has to stay alive until parsing is
    // done.
    std::optional<OrderedJson> value = parse_ordered_json(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!value) throw Error(path + QStringLiteral(" is not JSON"));
    return std::move(*value);
}

OrderedJson text_list(const QStringList& texts) {
    OrderedJson list = OrderedJson::array();
    for (const QString& text : texts) list.push_back(text_value(text));
    return list;
}

// The pages' titles in order; for the pages beside the dashboards and the saved reports, their
// tables (headings first, cells as shown) and their label texts.
void append_pages(OrderedJson& out, const library::InsightsPayload& payload) {
    OrderedJson titles = OrderedJson::array();
    OrderedJson tables = OrderedJson::object();
    OrderedJson lines = OrderedJson::object();
    for (const library::InsightsPagePlan& page : library::insights_pages(payload)) {
        titles.push_back(text_value(page.title));
        // This check stands after the title is added, so the three pages are still listed under
        // pages but get no key in tables or lines. They are matched by their exact title: a page
        // renamed in the library would no longer be skipped here.
        if (page.title == u"Overview" || page.title == u"Current Insights" || page.title == u"Saved Snapshots") continue;
        OrderedJson page_tables = OrderedJson::array();
        for (const library::InsightsTable& table : page.tables()) {
            // The headings go in as one nested list, so a table with two rows becomes three lists:
            // headings, first row, second row. A table without rows still shows its headings.
            OrderedJson rows = OrderedJson::array({text_list(table.headings)});
            for (const QStringList& row : table.rows) rows.push_back(text_list(row));
            page_tables.push_back(std::move(rows));
        }
        append_member(tables, page.title.toStdString(), std::move(page_tables));
        append_member(lines, page.title.toStdString(), text_list(page.lines()));
    }
    append_member(out, "pages", std::move(titles));
    append_member(out, "tables", std::move(tables));
    append_member(out, "lines", std::move(lines));
}

int dashboard(const QString& path) {
    const OrderedJson payload = read_ordered(path);
    const library::DashboardModel full = library::dashboard_model(payload);
    OrderedJson out = OrderedJson::object();
    // A snapshot payload has no overview and gets null. Otherwise a second model is built with the
    // flag set to true, and only its metrics are used; all the other members come from the full
    // model.
    append_member(out, "overview", full.snapshot ? OrderedJson(nullptr) : cards(library::dashboard_model(payload, true).metrics));
    append_member(out, "metrics", cards(full.metrics));
    append_member(out, "building",
                  full.building ? pair("title", full.building->title, "subtitle", full.building->subtitle) : OrderedJson(nullptr));
    append_member(out, "journey", modes(full.journey));
    append_member(out, "pace", modes(full.pace));
    OrderedJson observations = OrderedJson::array();
    for (const library::Observation& observation : full.observations)
        observations.push_back(pair("title", observation.title, "detail", observation.detail));
    append_member(out, "observations", std::move(observations));
    OrderedJson signal_list = OrderedJson::array();
    for (const library::Signal& row : full.signal_rows) {
        // Signals carry a third member, which is appended after the pair so that target comes
        // last.
        OrderedJson item = pair("title", row.title, "detail", row.detail);
        append_member(item, "target", text_value(row.target));
        signal_list.push_back(std::move(item));
    }
    append_member(out, "signals", std::move(signal_list));
    OrderedJson features = OrderedJson::array();
    for (const library::FeatureCard& card : full.features) {
        OrderedJson item = pair("title", card.title, "detail", card.detail);
        append_member(item, "target", text_value(card.target));
        features.push_back(std::move(item));
    }
    // The feature list is finished before this object is made, because it is moved into it and
    // must not be used afterwards.
    OrderedJson explore = OrderedJson::object();
    append_member(explore, "title", text_value(full.explore_title));
    append_member(explore, "features", std::move(features));
    append_member(out, "explore", std::move(explore));
    append_pages(out, payload);
    print(output(out));
    return 0;
}

int chart_command(const QStringList& given) {
    QStringList args = given;
    const std::optional<QString> unit = take_value(args, QStringLiteral("--unit"), INSIGHTS_USAGE);
    // removeAll takes out repeated --bars too, so giving it twice counts as once and the five
    // words checked next are unaffected.
    const bool bars = args.removeAll(QStringLiteral("--bars")) > 0;
    // What is left: --chart VALUES.json --size W H
    if (args.size() != 5 || args[0] != u"--chart" || args[2] != u"--size") usage_error(INSIGHTS_USAGE);
    bool width_ok = false;
    bool height_ok = false;
    const double width = args[3].toDouble(&width_ok);
    const double height = args[4].toDouble(&height_ok);
    if (!width_ok || !height_ok || width < 0 || height < 0) usage_error(INSIGHTS_USAGE);
    const OrderedJson values = read_ordered(args[1]);
    if (!values.is_array()) throw Error(args[1] + QStringLiteral(" is not a list of numbers"));
    QList<library::ChartPoint> points;
    for (const OrderedJson& value : values) {
        // A null is let through on purpose: it stands for a point without a value.
        if (!value.is_null() && !value.is_number()) throw Error(args[1] + QStringLiteral(" is not a list of numbers"));
        // Labels count from 1, and a null takes up a place too: [3, null, 5] gives the points "1",
        // "2" and "3", the middle one with no value. The size is read before the append, hence the
        // + 1.
        points.append({QString::number(points.size() + 1), {}, value.is_null() ? std::nullopt : std::optional(value.get<double>()),
                       {}, -1});
    }
    // Without --unit the values are treated as percentages.
    const library::ChartGeometry geometry =
        library::chart_geometry(points, unit.value_or(QStringLiteral("%")), bars, width, height);
    OrderedJson out = OrderedJson::object();
    append_member(out, "plot", OrderedJson::array({geometry.plot.x(), geometry.plot.y(), geometry.plot.width(), geometry.plot.height()}));
    append_member(out, "ceiling", geometry.ceiling);
    OrderedJson axis = OrderedJson::array();
    for (const QString& label : geometry.axis) axis.push_back(text_value(label));
    append_member(out, "axis", std::move(axis));
    OrderedJson ticks = OrderedJson::array();
    for (int index : geometry.ticks) ticks.push_back(index);
    append_member(out, "ticks", std::move(ticks));
    // The member is kept with null when the geometry has no bar width, so the output has the same
    // keys with and without --bars.
    append_member(out, "barWidth", geometry.bar_width ? OrderedJson(*geometry.bar_width) : OrderedJson(nullptr));
    OrderedJson runs = OrderedJson::array();
    // Each run is written as its own list of point indexes, so the breaks between runs stay
    // visible.
    for (const QList<int>& run : geometry.runs) {
        OrderedJson indices = OrderedJson::array();
        for (int index : run) indices.push_back(index);
        runs.push_back(std::move(indices));
    }
    append_member(out, "runs", std::move(runs));
    print(output(out));
    return 0;
}

int cell_command(const QStringList& args) {
    const bool percent = args.contains(QStringLiteral("--percent"));
    const bool seconds = args.contains(QStringLiteral("--seconds"));
    // The expected size is two words plus one for each flag found: --cell 5 --percent makes 3. A
    // repeated flag is counted once but makes the list longer, so it is refused, as are both flags
    // together. The JSON has to follow --cell directly, because args[1] is what gets parsed.
    if (args.size() != 2 + int(percent) + int(seconds) || args[0] != u"--cell" || (percent && seconds)) usage_error(INSIGHTS_USAGE);
    const std::optional<OrderedJson> value = parse_ordered_json(args[1].toStdString());
    if (!value) throw Error(args[1] + QStringLiteral(" is not JSON"));
    // The bare text is printed here, not a JSON string.
    print(library::text(*value, percent, seconds).toUtf8());
    return 0;
}

const Register insights_command{{"insights", INSIGHTS_USAGE, [](const QStringList& args) {
    if (args.value(0) == u"--cell") return cell_command(args);
    if (args.value(0) == u"--chart") return chart_command(args);
    // With no arguments, value(0) above yields an empty string, so the call ends up here and shows
    // the usage. A word starting with -- is taken for a mistyped option, never for a file name.
    if (args.size() != 1 || args[0].startsWith(QLatin1String("--"))) usage_error(INSIGHTS_USAGE);
    return dashboard(args[0]);
}}};

}  // namespace insights_command

}  // namespace evrelle::pmqtool
