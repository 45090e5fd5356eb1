/*
 * Turns an Insights payload into the texts, cards and charts of the dashboard. `dashboard_model`
 * is the entry point: it either stops after the overview figures or asks `safe_behavior` for the
 * reading data and, when there is some, fills the journey, pace, observation and signal parts from
 * it. Sections are passed around as indices into the payload's `chapters` list, so chart points
 * and signals that name the same section agree. Missing figures stay missing all the way through,
 * as gaps in charts or as sentences that are left out.
 */
#include "library/insights_model.h"

#include "author_hub/insights_cells.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <functional>

namespace evrelle::library {

namespace {

const QString MAPPED_SECTION = QStringLiteral("Mapped section");
const QString MORE_ACTIVITY = QStringLiteral("More reader activity needed");

QString section_title(const OrderedJson& section, const QString& fallback = MAPPED_SECTION) {
    const QString title = payload_text(section, "title");
    return title.isEmpty() ? fallback : title;
}

// The section whose figure `key` wins by `better` (the first on ties) among those `eligible`; -1
// for none.
int pick_section(const OrderedJson& chapters, std::string_view key, const std::function<bool(double)>& eligible,
                 const std::function<bool(double, double)>& better) {
    int found = -1;
    double best = 0;
    for (qsizetype index = 0; index < qsizetype(chapters.size()); ++index) {
        const std::optional<double> value = payload_real(chapters[size_t(index)], key);
        if (!value || !eligible(*value)) continue;
        // `better` has to be a strict comparison: one that accepts equal values would hand ties to
        // the last section instead of the first.
        if (found < 0 || better(*value, best)) {
            found = int(index);
            best = *value;
        }
    }
    return found;
}

const auto LOWER = [](double a, double b) { return a < b; };
const auto HIGHER = [](double a, double b) { return a > b; };

// Converts a payload figure to the unit of the chart: a share of 0.42 with factor 100 gives 42,
// and 90 seconds with factor 1/60 give 1.5 minutes. A missing figure stays empty, so the chart
// shows a gap and not a zero.
std::optional<double> scaled(const OrderedJson& record, std::string_view key, double factor) {
    const std::optional<double> value = payload_real(record, key);
    if (!value) return std::nullopt;
    return *value * factor;
}

// The mapped sections grouped by edition, in the order each `editionId` first appears; sections
// without one are an edition of their own.
QList<QList<int>> editions(const OrderedJson& chapters) {
    // `keys[i]` and `groups[i]` describe the same edition and must grow together. Sections with
    // editions a, b, a give the groups [0, 2] and [1].
    QList<OrderedJson> keys;
    QList<QList<int>> groups;
    for (qsizetype index = 0; index < qsizetype(chapters.size()); ++index) {
        const OrderedJson& edition = payload_member(chapters[size_t(index)], "editionId");
        const qsizetype at = keys.indexOf(edition);
        if (at < 0) {
            keys.append(edition);
            groups.append(QList<int>{int(index)});
        } else {
            groups[at].append(int(index));
        }
    }
    return groups;
}

QString edition_name(const QString& name, qsizetype number, qsizetype count) {
    return count > 1 ? name + QStringLiteral(" · edition ") + QString::number(number + 1) : name;
}

// Builds one chart mode per edition, so that sections of different editions are never joined in
// one line. Without chapters there are no groups and the result is empty. The same function serves
// the continuation lines and the time bars; `factor` and `unit` must fit each other.
ChartModes section_modes(const OrderedJson& chapters, const QString& name, std::string_view key, double factor,
                         const QString& detail, const QString& unit, bool bars) {
    ChartModes modes;
    const QList<QList<int>> groups = editions(chapters);
    for (qsizetype number = 0; number < groups.size(); ++number) {
        ChartMode mode{edition_name(name, number, groups.size()), {}, unit, bars};
        for (int index : groups[number]) {
            const OrderedJson& section = chapters[size_t(index)];
            const QString title = section_title(section);
            // A section titled `Chapter 12` gets the full title as label and `12` as tick. The
            // last field is the index in the whole `chapters` list, not in this edition, because
            // that is what a signal's section index refers to as well.
            mode.points.append(ChartPoint{title, section_tick(payload_text(section, "title")),
                                          scaled(section, key, factor), detail, index});
        }
        modes.append(mode);
    }
    return modes;
}

// Ties a reaction's key in the payload to the name shown for it; keys that are not listed here are
// skipped by `reaction_card`.
struct Reaction {
    const char* key;
    const char* name;
};
constexpr std::array<Reaction, 5> REACTIONS{{{"obsessed", "Obsessed"},
                                             {"loved", "Loved it"},
                                             {"liked", "Liked it"},
                                             {"okay", "Okay"},
                                             {"nope", "Nope"}}};

// The reaction card: the reported reaction with the highest count, the first in the payload on ties.
std::optional<MetricCardData> reaction_card(const InsightsPayload& payload) {
    const OrderedJson& reactions = payload_object(payload_object(payload, "operational"), "reactions");
    const char* best_name = nullptr;
    const OrderedJson* best_count = nullptr;
    // `best` serves the comparison, while `best_count` points at the payload's own value so that
    // the card shows the number as reported. Counts of zero or less are passed over, so a payload
    // with nothing but zeros gives no card.
    double best = 0;
    for (const auto& [key, count] : reactions.items()) {
        const auto known = std::find_if(REACTIONS.begin(), REACTIONS.end(), [&](const Reaction& r) { return key == r.key; });
        if (known == REACTIONS.end()) continue;
        const std::optional<double> value = payload_real(reactions, key);
        if (!value || *value <= 0) continue;
        if (!best_name || *value > best) {
            best_name = known->name;
            best_count = &count;
            best = *value;
        }
    }
    if (!best_name) return std::nullopt;
    return MetricCardData{QStringLiteral("Reader Reaction"), QString::fromUtf8(best_name),
                          text(*best_count) + QStringLiteral(" explicit reactions"),
                          QStringLiteral("Most common reported reaction; no sentiment is inferred from comments."),
                          QStringLiteral("beta-thumbs-up")};
}

MetricCardData completion_card(const OrderedJson& basic) {
    return {QStringLiteral("Completion Rate"), text(payload_number(basic, "completionRate"), true),
            QStringLiteral("Of readers who started"),
            QStringLiteral("Percentage of tracked starters who reached the defined end. Readers still in progress may "
                           "complete later."),
            QStringLiteral("beta-users")};
}

// Gives four cards in every case: three fixed ones, then the reader reaction or, when none was
// reported, the number of readers. For a missing session figure the caption changes to a request
// for more activity, since the usual caption would explain a number that is not there.
QList<MetricCardData> full_metrics(const InsightsPayload& payload, const OrderedJson& behavior) {
    const OrderedJson& basic = payload_object(payload, "basic");
    const OrderedJson& session = payload_number(behavior, "averageSessionSeconds");
    const OrderedJson& to_finish = payload_number(behavior, "medianSessionsToCompletion");
    QList<MetricCardData> cards{
        completion_card(basic),
        {QStringLiteral("Average Session"), text(session, false, true),
         session.is_null() ? MORE_ACTIVITY : QStringLiteral("Active minutes per session"),
         QStringLiteral("Average active reading time per saved session; not elapsed finish time."),
         QStringLiteral("insights-clock")},
        {QStringLiteral("Sessions to Finish"), text(to_finish),
         to_finish.is_null() ? MORE_ACTIVITY : QStringLiteral("Median for completed readers"),
         QStringLiteral("Median session count among readers who completed; not days to finish."),
         QStringLiteral("beta-book-open")},
    };
    if (std::optional<MetricCardData> reaction = reaction_card(payload)) {
        cards.append(*reaction);
    } else {
        cards.append({QStringLiteral("Readers"), text(payload_number(basic, "readers")), QStringLiteral("Unique tracked readers"),
                      QStringLiteral("Unique readers represented in the saved daily results."), QStringLiteral("beta-users")});
    }
    return cards;
}

// Needs no behavior data: the figures come from `basic`, and the reaction from `operational`. The
// reaction is a fifth card here, as Readers already has its place.
QList<MetricCardData> overview_metrics(const InsightsPayload& payload) {
    const OrderedJson& basic = payload_object(payload, "basic");
    QList<MetricCardData> cards{
        completion_card(basic),
        {QStringLiteral("Started"), text(payload_number(basic, "started")), QStringLiteral("Readers who began reading"),
         QStringLiteral("Recorded starts."), QStringLiteral("beta-book-open")},
        {QStringLiteral("Completed"), text(payload_number(basic, "completed")), QStringLiteral("Readers who reached the end"),
         QStringLiteral("Recorded completions."), QStringLiteral("beta-book-open")},
        {QStringLiteral("Readers"), text(payload_number(basic, "readers")), QStringLiteral("Unique tracked readers"),
         QStringLiteral("Unique readers represented in the saved results."), QStringLiteral("beta-users")},
    };
    if (std::optional<MetricCardData> reaction = reaction_card(payload)) cards.append(*reaction);
    return cards;
}

// A live published book gets all seven cards, a published snapshot six (no comparison), and a beta
// read five (neither comparison nor discovery).
QList<FeatureCard> feature_cards(bool snapshot, bool beta) {
    const QList<FeatureCard> all{
        {QStringLiteral("Reading Pace"), QStringLiteral("Understand active reading time and sessions."),
         QStringLiteral("Reading Patterns")},
        {QStringLiteral("Chapter Retention"), QStringLiteral("See where readers continue through chapters."),
         QStringLiteral("Manuscript")},
        {QStringLiteral("Stopping Points & Rereads"), QStringLiteral("Find sections readers pause at or revisit."),
         QStringLiteral("Reading Patterns")},
        {QStringLiteral("Reader Journey"), QStringLiteral("Follow progression from start to completion."),
         QStringLiteral("Reader Engagement")},
        {QStringLiteral("Discovery & Conversion"), QStringLiteral("Understand how readers find published books."),
         QStringLiteral("Discovery & Sales")},
        {QStringLiteral("Trends"), QStringLiteral("Explore changes across recorded recent activity."),
         QStringLiteral("Reading Patterns")},
        {QStringLiteral("Compare Books"), QStringLiteral("Compare eligible published books."), QStringLiteral("Book comparison")},
    };
    QList<FeatureCard> kept;
    for (const FeatureCard& card : all) {
        // Cards are recognized by their title, so a title changed in the list above must be
        // changed here too, or the card will no longer be filtered.
        if (card.title == u"Compare Books" && (snapshot || beta)) continue;
        if (card.title == u"Discovery & Conversion" && beta) continue;
        kept.append(card);
    }
    return kept;
}

}  // namespace

QString text(const OrderedJson& value, bool percent, bool seconds) { return author_hub::insights_cell(value, percent, seconds); }

// Shortens a title for the chart's axis only if the whole of it is the word chapter and a number:
// `CHAPTER 7` gives `7`, but `Chapter 7: Home` is returned unchanged because the pattern is
// anchored at both ends. An untitled section gets the general name.
QString section_tick(const QString& title) {
    if (title.isEmpty()) return MAPPED_SECTION;
    static const QRegularExpression CHAPTER(QStringLiteral("\\A[Cc][Hh][Aa][Pp][Tt][Ee][Rr]\\s+([0-9]+)\\z"));
    const QRegularExpressionMatch match = CHAPTER.match(title);
    return match.hasMatch() ? match.captured(1) : title;
}

QString Signal::tooltip() const {
    return title + QStringLiteral(": ") + detail +
           QStringLiteral(". Select to highlight the section. Session endings do not measure long pauses.");
}

QString feature_unavailable(bool snapshot) {
    return snapshot ? QStringLiteral("This category was unavailable at capture time. This Snapshot will not update.")
                    : QStringLiteral("More reader activity is needed before this insight can be shown.");
}

// Returns at most three observations. The three about single sections are tried first; the two
// about the whole work only fill places left free. With one section found, both can follow; with
// two, the completion sentence appears only if the return rate is missing.
QList<Observation> observations(const InsightsPayload& payload) {
    const OrderedJson& behavior = safe_behavior(payload);
    const OrderedJson& chapters = payload_list(behavior, "chapters", true);
    QList<Observation> found;
    // The lowest continuation below 0.85 is taken: of 0.9, 0.8 and 0.6 the section with 0.6 is
    // named, and if all are 0.85 or more there is no such observation.
    const int gap = pick_section(chapters, "continuation", [](double v) { return v < 0.85; }, LOWER);
    if (gap >= 0) {
        const OrderedJson& section = chapters[size_t(gap)];
        found.append({QStringLiteral("A transition worth reviewing"),
                      section_title(section) + QStringLiteral(" has ") + text(payload_number(section, "continuation"), true) +
                          QStringLiteral(" of the preceding mapped section’s reader entries. Readers may have paused or not "
                                         "reached it yet; this is not proof of abandonment.")});
    }
    // A pace of 0 is no measurement (the Manuscript tab reads it as "Not enough data"), not a crawl.
    const int slow = pick_section(chapters, "relativePace", [](double v) { return v > 0 && v < 0.8; }, LOWER);
    if (slow >= 0) {
        const OrderedJson& section = chapters[size_t(slow)];
        found.append({QStringLiteral("Readers spend longer here"),
                      QStringLiteral("Reading speed in ") + section_title(section, QStringLiteral("a mapped section")) +
                          QStringLiteral(" is ") + text(payload_number(section, "relativePace"), true) +
                          QStringLiteral(" of the book average. Complexity, reflection, and interruptions may all play a part.")});
    }
    // Sections without rereads must be excluded, otherwise the first of them would be named when
    // nobody reread anything.
    const int reread = pick_section(chapters, "rereads", [](double v) { return v > 0; }, HIGHER);
    if (reread >= 0) {
        const OrderedJson& section = chapters[size_t(reread)];
        found.append({QStringLiteral("A section readers return to"),
                      section_title(section) + QStringLiteral(" has ") + text(payload_number(section, "rereads")) +
                          QStringLiteral(" meaningful reread events. Returning does not tell us why.")});
    }
    const OrderedJson& returning = payload_number(behavior, "returnRate");
    if (found.size() < 3 && !returning.is_null()) {
        found.append({QStringLiteral("Readers are returning"),
                      text(returning, true) + QStringLiteral(" of tracked readers have more than one reading session. This "
                                                             "measures return visits, not completion.")});
    }
    const OrderedJson& completion = payload_number(payload_object(payload, "basic"), "completionRate");
    // The completion rate is read from `basic`, not from the behavior data, so the emptiness of
    // `behavior` has to be tested separately to keep this sentence out when there is none.
    if (found.size() < 3 && !completion.is_null() && !behavior.empty()) {
        found.append({QStringLiteral("Progress through the whole work"),
                      text(completion, true) + QStringLiteral(" of readers who started reached the defined end. Readers still "
                                                              "in progress may finish later.")});
    }
    return found;
}

// The retention line over the whole work comes first, followed by one continuation line per
// edition. Either part is left out when its list is empty.
ChartModes journey_modes(const InsightsPayload& payload) {
    const OrderedJson& behavior = safe_behavior(payload);
    ChartModes modes;
    if (behavior.empty()) return modes;
    const OrderedJson& funnel = payload_list(behavior, "funnel", true);
    if (!funnel.empty()) {
        ChartMode retention{QStringLiteral("Progress retention"), {}, QStringLiteral("%"), false};
        for (const OrderedJson& milestone : funnel) {
            const OrderedJson& progress = payload_number(milestone, "progress");
            const QString tick = text(progress, true);
            const std::optional<double> at = payload_real(milestone, "progress");
            // A missing progress compares unequal to both numbers and so ends in the last case.
            // Only exactly 0 and 1 have names of their own.
            const QString label = at == 0.0   ? QStringLiteral("Started")
                                  : at == 1.0 ? QStringLiteral("Completed")
                                              : QStringLiteral("Reached ") + tick;
            retention.points.append(ChartPoint{label, tick, scaled(milestone, "retention", 100), {}, -1});
        }
        modes.append(retention);
    }
    modes += section_modes(payload_list(behavior, "chapters", true), QStringLiteral("Section continuation"), "continuation",
                           100, QStringLiteral("Entry count compared with the preceding mapped section; not a share of starters."),
                           QStringLiteral("%"), false);
    return modes;
}

// Daily charts and section charts are built separately and joined at the end, where the amount of
// daily data decides which of them the selector lists first.
ChartModes pace_modes(const InsightsPayload& payload) {
    const OrderedJson& behavior = safe_behavior(payload);
    ChartModes modes;
    if (behavior.empty()) return modes;
    const OrderedJson& trends = payload_list(behavior, "trends", true);
    if (!trends.empty()) {
        ChartMode minutes{QStringLiteral("Active minutes by day"), {}, QStringLiteral(" min"), true};
        ChartMode sessions{QStringLiteral("Sessions by day"), {}, QString(), true};
        for (const OrderedJson& day : trends) {
            const QString date = payload_text(day, "date");
            // `mid(5)` drops the year and its hyphen from a YYYY-MM-DD date to keep the tick
            // short; the label keeps the full date. An `activeSeconds` of 5400 is drawn as 90
            // minutes.
            minutes.points.append(ChartPoint{date, date.mid(5), scaled(day, "activeSeconds", 1.0 / 60),
                                             QStringLiteral("Total active reading time across qualifying readers."), -1});
            sessions.points.append(ChartPoint{date, date.mid(5), payload_real(day, "sessions"), {}, -1});
        }
        modes << minutes << sessions;
    }
    const ChartModes sections =
        section_modes(payload_list(behavior, "chapters", true), QStringLiteral("Time by section"), "averageActiveSeconds",
                      1.0 / 60, QStringLiteral("Average active time among readers entering this section."),
                      QStringLiteral(" min"), true);
    // With less than two days of trends a daily chart says little: the sections come first.
    return trends.size() < 2 ? sections + modes : modes + sections;
}

// Gives up to three rows, each naming a section, the figure that singled it out and the chart it
// belongs to. Any continuation can be the strongest, even a low one, whereas endings and rereads
// must be above zero to be worth a row.
QList<Signal> top_signals(const InsightsPayload& payload) {
    const OrderedJson& chapters = payload_list(safe_behavior(payload), "chapters", true);
    QList<Signal> rows;
    const auto row = [&](int index, const char* title, const QString& figure, const char* target) {
        if (index < 0) return;
        const OrderedJson& section = chapters[size_t(index)];
        rows.append({QString::fromUtf8(title), section_title(section) + QStringLiteral(" · ") + figure,
                     QString::fromUtf8(target), index});
    };
    const int strongest = pick_section(chapters, "continuation", [](double) { return true; }, HIGHER);
    // The index must be tested here as well as in `row`: the figure passed to it reads
    // `chapters[strongest]`, and arguments are evaluated before the call, so the test inside would
    // come too late for -1.
    if (strongest >= 0) {
        row(strongest, "Strongest continuation",
            text(payload_number(chapters[size_t(strongest)], "continuation"), true) + QStringLiteral(" of preceding entries"),
            "journey");
    }
    const int endings = pick_section(chapters, "stops", [](double v) { return v > 0; }, HIGHER);
    if (endings >= 0) {
        row(endings, "Most session endings",
            text(payload_number(chapters[size_t(endings)], "stops")) + QStringLiteral(" sessions ended here"), "pace");
    }
    const int reread = pick_section(chapters, "rereads", [](double v) { return v > 0; }, HIGHER);
    if (reread >= 0) {
        row(reread, "Most reread section",
            text(payload_number(chapters[size_t(reread)], "rereads")) + QStringLiteral(" meaningful reread events"),
            "journey");
    }
    return rows;
}

// The overview returns early with only its metrics and samples filled; the remaining fields keep
// their defaults. In the full model either `building` is set or the chart, observation and signal
// parts are filled, never both, and `behavior_shown` tells which.
DashboardModel dashboard_model(const InsightsPayload& payload, bool overview_only) {
    DashboardModel model;
    model.overview_only = overview_only;
    model.snapshot = is_snapshot(payload);
    model.context = payload_text(payload, "context");
    if (overview_only) {
        model.metrics = overview_metrics(payload);
        const OrderedJson& operational = payload_object(payload, "operational");
        constexpr std::array<std::pair<const char*, const char*>, 2> SAMPLES{
            {{"sampleStarts", "Sample starts"}, {"sampleCompletions", "Sample completions"}}};
        for (const auto& [key, name] : SAMPLES) {
            const OrderedJson& value = payload_number(operational, key);
            // Only a missing figure is left out; a sample count of zero is still listed.
            if (!value.is_null()) model.samples.append({QString::fromUtf8(name), text(value)});
        }
        return model;
    }
    const OrderedJson& behavior = safe_behavior(payload);
    model.behavior_shown = !behavior.empty();
    model.metrics = full_metrics(payload, behavior);
    if (!model.behavior_shown) {
        const std::optional<double> started = payload_real(payload_object(payload, "basic"), "started");
        // The title and the text are chosen independently. A missing count of starts is treated
        // like zero and gives `No reader activity yet`, while the text depends only on whether the
        // payload says that figures were withheld for privacy.
        model.building = BuildingCard{
            started && *started != 0 ? QStringLiteral("Insights are building") : QStringLiteral("No reader activity yet"),
            payload_flag(payload, "privacySuppressed")
                ? QStringLiteral("More reader activity is needed before behavioral Insights can be displayed. Small "
                                 "published cohorts remain private.")
                : QStringLiteral("Completion, pace, and reread patterns will appear after enough readers spend time with "
                                 "this work.")};
    } else {
        model.journey = journey_modes(payload);
        model.pace = pace_modes(payload);
        model.observations = observations(payload);
        model.signal_rows = top_signals(payload);
    }
    const bool beta = model.context == u"beta";
    model.explore_title = QStringLiteral("Explore ") + (beta ? QStringLiteral("Beta Insights") : QStringLiteral("Published Insights"));
    // Feature cards are filled whether or not there is behavior data, so the explore part also
    // appears beside the building card.
    model.features = feature_cards(model.snapshot, beta);
    return model;
}

}  // namespace evrelle::library
