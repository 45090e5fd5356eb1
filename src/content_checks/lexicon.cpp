/*
 * Turns the bytes of a lexicon file into a checked Lexicon, or throws ContentLexiconError at the
 * first fault found. load_lexicon reads the file through _load_lexicon, lexicon_from_bytes starts
 * from bytes already in memory, and both go through parse_lexicon and then with_bounds.
 * with_bounds takes the two character bounds, has _validate_lexicon walk categories, concepts and
 * rules, and only then makes the conversions that rely on those checks. regression_cases stands
 * apart: it reads loosely and skips or blanks what it cannot use.
 */
#include "content_checks/lexicon.h"

#include "common/paths.h"
#include "content_checks/interpretation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cmath>
#include <initializer_list>
#include <set>
#include <string_view>

namespace evrelle::content_checks {

namespace {

[[noreturn]] void refuse(const QString& message) { throw ContentLexiconError(message); }

QString text_of(std::string_view utf8) { return to_qstring(utf8); }

// The member `key` of an object, or null when it is absent: callers tell "absent" apart with
// `contains`, since a member present with null is a fault.
const OrderedJson* lexicon_member(const OrderedJson& object, std::string_view key) {
    // A non-object counts as having no members, so a rule that is a bare string yields a null term
    // and is refused, and a non-object regression item reads as blank.
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool is_nonblank_text(const OrderedJson& value) {
    return value.is_string() && !text_of(value.get_ref<const std::string&>()).trimmed().isEmpty();
}

// Absent, or a list whose every item is text with something other than white space.
bool is_phrase_list(const OrderedJson* value) {
    // A member written as null is not absent: its pointer is set, and it fails the list test
    // below. An empty list passes, so callers that need entries also ask is_nonempty_list.
    if (!value) return true;
    if (!value->is_array()) return false;
    for (const auto& item : *value)
        if (!is_nonblank_text(item)) return false;
    return true;
}

bool is_nonempty_list(const OrderedJson* value) { return value && value->is_array() && !value->empty(); }

// A bound as a whole number cut toward zero; absent gives the default. A flag is no number.
double bound(const OrderedJson& matching, std::string_view key, int fallback) {
    const OrderedJson* value = lexicon_member(matching, key);
    if (!value) return fallback;
    if (!value->is_number())
        refuse(QStringLiteral("Invalid matching bound: %1 must be a number.").arg(text_of(key)));
    // Cutting comes before the range check: 1000.9 becomes 1000 and is accepted, -0.5 becomes zero
    // and is accepted, 1001 is refused.
    return std::trunc(value->get<double>());
}

void validate_rule(const OrderedJson& rule, const QString& where, const std::set<std::string>& sources) {
    const OrderedJson* term = lexicon_member(rule, "term");
    if (!rule.is_object() || !term || !is_nonblank_text(*term))
        refuse(QStringLiteral("Invalid rule in %1; every rule needs a string term.").arg(where));
    const QString term_text = text_of(term->get_ref<const std::string&>());

    struct Enumeration {
        const char* key;
        std::initializer_list<const char*> allowed;
    };
    // The backing arrays of these initializer_lists live as long as this local array; an
    // Enumeration copied out of the function would point at dead storage. A key absent from the
    // rule is skipped, but a present one must be a string equal to one of its words, so null
    // fails.
    const Enumeration enumerations[] = {
        {"matchType", {"standalone", "contextual"}},
        {"youthHandling", {"informational", "review", "strong_review", "block_young", "hard_block_pending_review"}},
        {"confidence", {"low", "medium", "high"}},
        {"intensityHint", {"none", "low", "medium", "high"}},
        {"supportScope", {"window", "sentence", "paragraph"}},
    };
    for (const Enumeration& enumeration : enumerations) {
        const OrderedJson* value = lexicon_member(rule, enumeration.key);
        if (!value) continue;
        bool allowed = false;
        if (value->is_string())
            for (const char* name : enumeration.allowed) allowed = allowed || value->get_ref<const std::string&>() == name;
        if (!allowed) refuse(QStringLiteral("Invalid %1 in %2: %3.").arg(QLatin1String(enumeration.key), where, term_text));
    }

    for (const char* key : {"aliases", "generatedVariants", "exclusions", "supportWithin120", "referencePhrases",
                            "contextHints", "tags", "sources"}) {
        if (!is_phrase_list(lexicon_member(rule, key))) refuse(QStringLiteral("Invalid %1 in %2.").arg(QLatin1String(key), where));
    }

    const OrderedJson* groups = lexicon_member(rule, "supportAllWithin120");
    if (groups) {
        bool valid = groups->is_array();
        if (valid)
            for (const auto& group : *groups) valid = valid && is_nonempty_list(&group) && is_phrase_list(&group);
        if (!valid) refuse(QStringLiteral("Invalid support cue groups in %1.").arg(where));
    }

    const OrderedJson* match_type = lexicon_member(rule, "matchType");
    // An empty list counts as no support, so a contextual rule with an empty supportWithin120 and
    // no groups is refused; one filled member of the two is enough. A rule without matchType skips
    // this test.
    if (match_type && *match_type == "contextual" && !is_nonempty_list(lexicon_member(rule, "supportWithin120")) &&
        !is_nonempty_list(groups))
        refuse(QStringLiteral("Contextual rule has no support: %1.").arg(where));

    if (const OrderedJson* named = lexicon_member(rule, "sources")) {
        // get needs text, which the is_phrase_list loop above has settled for "sources", so this
        // check must stay after it.
        for (const auto& id : *named)
            if (!sources.count(id.get<std::string>())) refuse(QStringLiteral("Unknown research source in %1.").arg(where));
    }

    const OrderedJson* trigger = lexicon_member(rule, "triggerType");
    // Unlike the enumerations above, this member is required. contains is case-sensitive, so
    // "Phrase" is refused.
    if (!trigger || !trigger->is_string() ||
        !TRIGGER_TYPES.contains(text_of(trigger->get_ref<const std::string&>())))
        refuse(QStringLiteral("Invalid or missing triggerType in %1.").arg(where));
}

}  // namespace

namespace {
// Declared ahead because the loaders call them before their definitions. Unnamed namespaces in one
// source file are the same namespace, so the later blocks define these very functions.
OrderedJson parse_lexicon(const QByteArray& bytes, const QString& path);
Lexicon with_bounds(OrderedJson data, const QString& path);
}  // namespace

QString default_lexicon_path() {
    return QDir(resource_root()).filePath(QStringLiteral("publishing/resources/") + QLatin1String(LEXICON_FILENAME));
}

OrderedJson _load_lexicon(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        refuse(QStringLiteral("Evrelle content safety lexicon was not found at %1. Expected resources/%2 beside content_checker.")
                   .arg(path, QLatin1String(LEXICON_FILENAME)));
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("Could not read Evrelle content safety lexicon: %1")
                   .arg(info.isDir() ? QStringLiteral("%1 is a folder").arg(path) : file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own and returns whatever was read. Without this test a
    // read error could pass a cut-off file on to the parser.
    if (file.error() != QFileDevice::NoError)
        refuse(QStringLiteral("Could not read Evrelle content safety lexicon: %1").arg(file.errorString()));
    return parse_lexicon(bytes, path);
}

namespace {
OrderedJson parse_lexicon(const QByteArray& bytes, const QString& path) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoded text is not used further: storing it as a QString makes the lazy decoder run
    // before hasError() is asked. Stateless turns a sequence cut off at the end of the bytes into
    // an error instead of input kept for a next call.
    if (const QString decoded = decoder(bytes); decoder.hasError())
        refuse(QStringLiteral("Could not read Evrelle content safety lexicon: %1 is not UTF-8 text").arg(path));

    JsonTextPosition fault;
    std::optional<OrderedJson> lexicon =
        parse_ordered_json(std::string_view(bytes.constData(), size_t(bytes.size())), MAX_JSON_DEPTH, &fault);
    if (!lexicon)
        refuse(QStringLiteral("Evrelle content safety lexicon is invalid JSON: line %1, column %2.").arg(fault.line).arg(fault.column));
    if (!lexicon->is_object()) refuse(QStringLiteral("Evrelle content safety lexicon root must be a JSON object."));
    return std::move(*lexicon);
}
}  // namespace

void _validate_lexicon(const OrderedJson& lexicon, double context_chars, double merge_chars) {
    const OrderedJson* schema = lexicon_member(lexicon, "schemaVersion");
    if (!schema || !schema->is_number() || schema->get<double>() != 4.0)
        refuse(QStringLiteral("Unsupported lexicon schema version; content check is unavailable."));
    const OrderedJson* version = lexicon_member(lexicon, "lexiconVersion");
    if (!version || !is_nonblank_text(*version)) refuse(QStringLiteral("Lexicon requires a nonempty version."));
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. 0 and
    // 1000 themselves are allowed.
    if (!(context_chars >= 0 && context_chars <= 1000)) refuse(QStringLiteral("Invalid matching bound: contextCharacters."));
    if (!(merge_chars >= 0 && merge_chars <= 1000)) refuse(QStringLiteral("Invalid matching bound: nearbyMergeCharacters."));
    const OrderedJson* categories = lexicon_member(lexicon, "categories");
    if (!categories || !categories->is_object() || categories->empty()) refuse(QStringLiteral("Lexicon has no categories."));

    std::set<std::string> sources;
    // A missing or non-object researchSources leaves the set empty; a rule that names a source is
    // then refused.
    if (const OrderedJson* listed = lexicon_member(lexicon, "researchSources"); listed && listed->is_object())
        for (auto it = listed->begin(); it != listed->end(); ++it) sources.insert(it.key());

    for (auto category = categories->begin(); category != categories->end(); ++category) {
        const QString name = text_of(category.key());
        if (!category->is_object()) refuse(QStringLiteral("Category '%1' must be an object.").arg(name));
        const OrderedJson* concepts = lexicon_member(*category, "concepts");
        if (!concepts || !concepts->is_object()) refuse(QStringLiteral("Category '%1' has no concepts object.").arg(name));
        for (auto concept_rules = concepts->begin(); concept_rules != concepts->end(); ++concept_rules) {
            const QString where = name + u'.' + text_of(concept_rules.key());
            // An empty rule list passes, as does an empty concepts object; categories itself must
            // have an entry.
            if (!concept_rules->is_array()) refuse(QStringLiteral("Rules for %1 must be a list.").arg(where));
            for (const auto& rule : *concept_rules) validate_rule(rule, where, sources);
        }
        if (!is_phrase_list(lexicon_member(*category, "globalExclusions")))
            refuse(QStringLiteral("Invalid exclusions in category %1.").arg(name));
    }
}

Lexicon load_lexicon(const QString& path) { return with_bounds(_load_lexicon(path), path); }

Lexicon lexicon_from_bytes(const QByteArray& bytes, const QString& path) { return with_bounds(parse_lexicon(bytes, path), path); }

namespace {
Lexicon with_bounds(OrderedJson data, const QString& path) {
    Lexicon lexicon;
    lexicon.path = path;
    lexicon.data = std::move(data);
    static const OrderedJson no_matching = OrderedJson::object();
    const OrderedJson* matching = lexicon_member(lexicon.data, "matching");
    if (matching && !matching->is_object())
        refuse(QStringLiteral("Evrelle content safety lexicon matching settings must be a JSON object."));
    // Without a matching member the empty object stands in, so bound() finds neither key and gives
    // 120 and 150.
    const OrderedJson& bounds = matching ? *matching : no_matching;
    const double context_chars = bound(bounds, "contextCharacters", DEFAULT_CONTEXT_CHARS);
    const double merge_chars = bound(bounds, "nearbyMergeCharacters", DEFAULT_MERGE_CHARS);
    // Must come before the conversions below: int() of a double out of range is undefined
    // behaviour, and at() with get_ref needs lexiconVersion to be present and text.
    _validate_lexicon(lexicon.data, context_chars, merge_chars);
    lexicon.context_chars = int(context_chars);
    lexicon.merge_chars = int(merge_chars);
    lexicon.version = text_of(lexicon.data.at("lexiconVersion").get_ref<const std::string&>());
    return lexicon;
}
}  // namespace

std::vector<RegressionCase> regression_cases(const OrderedJson& lexicon) {
    std::vector<RegressionCase> cases;
    const OrderedJson* tests = lexicon_member(lexicon, "regressionTests");
    // Fixes the order of the result: mustFlag cases come first, whatever the order in the file,
    // and each list keeps its own order.
    for (const char* type : {"mustFlag", "mustNotFlag"}) {
        const OrderedJson* list = tests ? lexicon_member(*tests, type) : nullptr;
        if (!list || !list->is_array()) continue;
        for (const auto& item : *list) {
            const OrderedJson* category = lexicon_member(item, "category");
            const OrderedJson* text = lexicon_member(item, "text");
            // An unusable item still adds a case with empty fields, so a list of three items gives
            // three cases.
            cases.push_back({QLatin1String(type), category && category->is_string() ? text_of(category->get_ref<const std::string&>()) : QString(),
                             text && text->is_string() ? text_of(text->get_ref<const std::string&>()) : QString()});
        }
    }
    return cases;
}

}  // namespace evrelle::content_checks
