/*
 * Decides which observations the author sees and remembers the author's choices. The stored
 * choices are gathered into one Choices value, against which a hit is judged together with the
 * ignored hits, which live only in this object's memory. Allowed words and muted rules are JSON
 * texts under the group() prefix, and each change reads the list, adds to it and writes it back;
 * the sensitivity is kept under a key without that prefix. Each operation opens the settings anew,
 * so changes made elsewhere are picked up at the next reading.
 */
#include "aids/engine/author_policy.h"

#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "common/text.h"

#include <algorithm>

namespace evrelle::aids {

namespace {

const QString ALLOWED = QStringLiteral("allowedWords");
const QString MUTED = QStringLiteral("mutedDialogueRules");

// A list of texts sorted by code point, as the store keeps it.
Json sorted_texts(std::vector<QString> texts) {
    // A fixed order makes the stored text depend only on which entries it holds, not on when they
    // were added.
    std::sort(texts.begin(), texts.end(), code_point_less);
    Json list = Json::array();
    for (const QString& text : texts) list.push_back(to_std(text));
    return list;
}

// Anything but an array gives an empty list, and items that are not texts are passed over, so a
// damaged entry costs only itself.
std::vector<QString> texts_of(const Json& list) {
    std::vector<QString> texts;
    if (list.is_array())
        for (const Json& item : list)
            if (item.is_string()) texts.push_back(json_text(item));
    return texts;
}

// Compares exactly, so the caller must bring the text into its stored form first.
bool list_holds(const Json& list, const QString& text) {
    const std::vector<QString> texts = texts_of(list);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

// "likely" and all unknown names share the middle rank, 1.
int confidence_rank(const QString& confidence) {
    const QString name = casefold(confidence);
    if (name == QLatin1String("possible")) return 0;
    if (name == QLatin1String("strong")) return 2;
    return 1;
}

// Expects a case-folded name. The -1 for an unknown one lets callers choose between a fallback and
// an error.
int sensitivity_minimum(const QString& sensitivity) {
    if (sensitivity == QLatin1String("relaxed")) return 2;
    if (sensitivity == QLatin1String("balanced")) return 1;
    if (sensitivity == QLatin1String("thorough")) return 0;
    return -1;
}

// Used both when a word is stored and when it is looked up, so the two forms always agree. Soft
// hyphens are invisible and would otherwise make equal-looking words differ.
QString normalized_word(const QString& value) {
    QString word = value;
    word.remove(QChar(0x00AD));
    return casefold(word).trimmed();
}

// An unknown sensitivity falls back to the default, and a null confidence counts as "likely". At
// "balanced" the minimum is 1, so "likely" passes and "possible" does not.
bool allows_confidence(const QString& sensitivity, const QString& confidence) {
    int minimum = sensitivity_minimum(casefold(sensitivity));
    if (minimum < 0) minimum = sensitivity_minimum(QString::fromLatin1(DEFAULT_SENSITIVITY));
    return confidence_rank(confidence.isNull() ? QStringLiteral("likely") : confidence) >= minimum;
}

// Ids that are not valid UUIDs all lead to the one "unsaved" group and so share their choices.
QString project_group(const QString& project_id) {
    return QStringLiteral("authorTools/projects/") + normalized_uuid(project_id).value_or(QStringLiteral("unsaved"));
}

AuthorPolicy::AuthorPolicy(ProjectId project_id, Store store)
    : project_id_(std::move(project_id)), store_(std::move(store)) {}

std::unique_ptr<QSettings> AuthorPolicy::open() const {
    return store_ ? store_() : std::make_unique<QSettings>();
}

QString AuthorPolicy::sensitivity() const { return read().sensitivity; }

// A null value restores the default. An unknown name throws before the store is opened, leaving
// the old setting in place.
void AuthorPolicy::set_sensitivity(const QString& value) {
    const QString name = value.isNull() ? QString::fromLatin1(DEFAULT_SENSITIVITY) : casefold(value);
    if (sensitivity_minimum(name) < 0) throw Error(QStringLiteral("Unknown Author Tools sensitivity: ") + name);
    const std::unique_ptr<QSettings> settings = open();
    settings->setValue(QString::fromLatin1(SETTINGS_KEY), name);
    settings->sync();
}

std::optional<QString> AuthorPolicy::stored_text(const char* key) const {
    const std::unique_ptr<QSettings> settings = open();
    const QVariant value = settings->value(group() + "/" + QString::fromLatin1(key));
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

// Each choice falls back by itself: broken JSON in one entry leaves the other two intact, and a
// store that reports an error yields the defaults.
AuthorPolicy::Choices AuthorPolicy::read() const {
    Choices choices{QString::fromLatin1(DEFAULT_SENSITIVITY), Json::object(), Json::array()};
    const std::unique_ptr<QSettings> settings = open();
    if (settings->status() != QSettings::NoError) return choices;
    const QString stored = casefold(settings->value(QString::fromLatin1(SETTINGS_KEY), choices.sensitivity).toString());
    if (sensitivity_minimum(stored) >= 0) choices.sensitivity = stored;
    const QString prefix = group() + "/";
    if (const std::optional<Json> allowed = parse_json(to_std(settings->value(prefix + ALLOWED).toString()));
        allowed && allowed->is_object())
        choices.allowed = *allowed;
    if (const std::optional<Json> muted = parse_json(to_std(settings->value(prefix + MUTED).toString()));
        muted && muted->is_array())
        choices.muted = *muted;
    return choices;
}

// The key includes the exact positions, so the same observation is shown again once an edit has
// moved it.
void AuthorPolicy::ignore_once(const AnalysisHit& hit) { ignored_.insert({hit.layer, hit.rule, hit.start, hit.end}); }

// Returns false when the hit names no word, its rule permits no allowance, or the word is already
// listed for that layer.
bool AuthorPolicy::allow_word(const AnalysisHit& hit) {
    const QString word = normalized_word(hit.word);
    if (word.isEmpty() || !hit.allow_word) return false;
    Choices choices = read();
    const std::string layer = to_std(hit.layer);
    const Json& current = json_member(choices.allowed, layer, null_json());
    if (list_holds(current, word)) return false;
    std::vector<QString> words = texts_of(current);
    words.push_back(word);
    // All layers share one stored object, so the list is replaced inside the full copy just read;
    // writing this layer alone would lose the others.
    choices.allowed[layer] = sorted_texts(std::move(words));
    const std::unique_ptr<QSettings> settings = open();
    settings->setValue(group() + "/" + ALLOWED, to_qstring(write_json(choices.allowed, JsonStyle::sorted_spaced())));
    settings->sync();
    return true;
}

// Muting goes by rule alone, without the layer, and affects only hits marked as dialogue.
bool AuthorPolicy::mute_rule_in_dialogue(const AnalysisHit& hit) {
    const QString rule = hit.rule.trimmed();
    if (rule.isEmpty()) return false;
    const Choices choices = read();
    if (list_holds(choices.muted, rule)) return false;
    std::vector<QString> rules = texts_of(choices.muted);
    rules.push_back(rule);
    const std::unique_ptr<QSettings> settings = open();
    settings->setValue(group() + "/" + MUTED, to_qstring(write_json(sorted_texts(std::move(rules)), JsonStyle::sorted_spaced())));
    settings->sync();
    return true;
}

bool AuthorPolicy::reset_project_learning() {
    ignored_.clear();
    const std::unique_ptr<QSettings> settings = open();
    settings->remove(group());
    settings->sync();
    return settings->status() == QSettings::NoError;
}

// Any single objection hides the hit. Allowed words count only for the layer they were allowed in.
bool AuthorPolicy::judge(const AnalysisHit& hit, const Choices& choices) const {
    if (!allows_confidence(choices.sensitivity, hit.confidence)) return false;
    if (ignored_.count({hit.layer, hit.rule, hit.start, hit.end})) return false;
    const QString word = normalized_word(hit.word);
    if (!word.isEmpty() && list_holds(json_member(choices.allowed, to_std(hit.layer), null_json()), word)) return false;
    if (hit.in_dialogue && list_holds(choices.muted, hit.rule)) return false;
    return true;
}

// Reads the store for every call, so filter_hits is the better choice for a list.
bool AuthorPolicy::should_show(const AnalysisHit& hit) const { return judge(hit, read()); }

std::vector<AnalysisHit> AuthorPolicy::filter_hits(const std::vector<AnalysisHit>& hits) const {
    // One reading of the store serves the whole list.
    const Choices choices = read();
    std::vector<AnalysisHit> shown;
    for (const AnalysisHit& hit : hits)
        if (judge(hit, choices)) shown.push_back(hit);
    return shown;
}

}  // namespace evrelle::aids
