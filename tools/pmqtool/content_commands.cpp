// Commands over the content checks: the interpretation of occurrences and their local sense rules,
// run case by case from a JSON file so that the answers can be judged from outside.
#include "pmqtool.h"

#include "common/error.h"
#include "content_checks/interpretation.h"
#include "content_checks/priorities.h"
#include "content_checks/results_model.h"
#include "content_checks/sense_rules.h"
#include "content_checks/verification.h"
#include "publish/checks/content_declaration.h"

namespace evrelle::pmqtool {
namespace {

using namespace evrelle::content_checks;

const char INTERPRET_USAGE[] = "interpret CASES.json";

OrderedJson text_value(const QString& text) { return OrderedJson(text.toStdString()); }
// No value becomes JSON null, which keeps "no answer" apart from an empty text.
OrderedJson optional_text(const std::optional<QString>& text) { return text ? text_value(*text) : OrderedJson(); }

// One case of the file: its fields, read on demand, with the reason when one is missing.
class Case {
public:
    // Keeps a reference and no copy, so the JSON value must outlive the case. The readers report
    // problems as std::invalid_argument, which the interpret command turns into an error naming
    // the case.
    explicit Case(const Json& value) : value_(value) {
        if (!value_.is_object()) throw std::invalid_argument("not an object");
    }

    // A missing field and one of another type give the same reason, because an absent key is read
    // as null and null is not a string either.
    QString text(const char* key) const {
        const Json& member = json_member(value_, key, null_json());
        if (!member.is_string()) throw std::invalid_argument(std::string("missing text field ") + key);
        return json_text(member);
    }
    // Only an absent or null field takes the fallback. A field of the wrong type still throws
    // through text(), so a mistake in a case file does not pass as a default.
    QString text_or(const char* key, const QString& fallback) const {
        return json_member(value_, key, null_json()).is_null() ? fallback : text(key);
    }
    // Returns a reference either into the case's JSON or to the empty object held by this
    // instance, so it must not be kept longer than the case.
    const Json& object_or_empty(const char* key) const {
        const Json& member = json_member(value_, key, null_json());
        if (member.is_null()) return empty_;
        if (!member.is_object()) throw std::invalid_argument(std::string("field ") + key + " is not an object");
        return member;
    }
    QStringList tags() const {
        QStringList list;
        const Json& member = json_member(value_, "tags", null_json());
        if (member.is_null()) return list;
        if (!member.is_array()) throw std::invalid_argument("field tags is not a list");
        for (const Json& tag : member) list << json_text(tag);
        return list;
    }
    // The occurrence in `text`: `start` and `end` in code points, or the first `match`.
    std::pair<qsizetype, qsizetype> occurrence(const CodePointText& text) const {
        // A string in "match" takes precedence, and start and end are then not looked at.
        const Json& match = json_member(value_, "match", null_json());
        if (match.is_string()) {
            // indexOf counts UTF-16 units, so both ends are converted to code points. With one
            // character outside the basic plane, a space and then "ab", the match on "ab" is found
            // at 3 and ends at 5 in UTF-16, which becomes 2 and 4.
            const qsizetype at = text.text().indexOf(json_text(match));
            if (at < 0) throw std::invalid_argument("match not found in text");
            return {text.code_point(at), text.code_point(at + json_text(match).size())};
        }
        const Json& start = json_member(value_, "start", null_json());
        const Json& end = json_member(value_, "end", null_json());
        // Whole numbers are required: 3.0 is refused like a missing value.
        if (!start.is_number_integer() || !end.is_number_integer())
            throw std::invalid_argument("missing occurrence: match, or start and end");
        const auto s = start.get<long long>();
        const auto e = end.get<long long>();
        // The end is exclusive and may equal the text's size, and an empty range with start equal
        // to end is accepted. The comparison is made on long long, before the values are narrowed
        // to qsizetype.
        if (s < 0 || e < s || e > text.size()) throw std::invalid_argument("occurrence outside its text");
        return {qsizetype(s), qsizetype(e)};
    }

private:
    const Json& value_;
    const Json empty_ = Json::object();
};

// Names are checked against this list first because the last return of answer() has no test of its
// own. A name added here without a branch there would be answered as literal_language.
const QStringList OPS = {"interpret", "interpret_saved", "context", "signals", "negated", "trigger_type", "clause",
                         "phrase_override", "action_context", "occurrence_sense", "literal_language"};

// The branches are ordered by what they need: interpret_saved and trigger_type run without a
// "text" field, signals needs the text but no occurrence, and the rest need both. Moving a branch
// further down would make its cases fail for fields they do not carry.
OrderedJson answer(const Case& c) {
    const QString op = c.text("op");
    if (!OPS.contains(op)) throw std::invalid_argument("unknown op " + op.toStdString());
    if (op == u"interpret_saved") {
        const Json& finding = c.object_or_empty("finding");
        return interpret_saved(finding, c.text("sentence")).to_json();
    }
    if (op == u"trigger_type")
        return text_value(trigger_type(c.text("term"), c.object_or_empty("item"), c.text_or("concept", {})));
    const CodePointText text(c.text("text"));
    if (op == u"signals") {
        OrderedJson found = OrderedJson::object();
        for (const auto& [name, texts] : family_signals(text.text())) {
            OrderedJson list = OrderedJson::array();
            for (const QString& item : texts) list.push_back(item.toStdString());
            append_member(found, name.toStdString(), list);
        }
        return found;
    }
    const auto [start, end] = c.occurrence(text);
    if (op == u"interpret") {
        Candidate candidate;
        candidate.category = c.text("category");
        candidate.concept_name = c.text_or("concept", {});
        candidate.matched_text = text.mid(start, end);
        // The term defaults to the matched text, so it is needed in a case only when it differs
        // from what stands in the text.
        candidate.term = c.text_or("term", candidate.matched_text);
        candidate.start = start;
        candidate.end = end;
        candidate.tags = c.tags();
        return interpret(text, candidate, c.object_or_empty("item")).to_json();
    }
    if (op == u"context" || op == u"negated") {
        // Both operations start from the same context; negated returns just the verdict on it,
        // while context shows the parts it was based on.
        const Context ctx = context(text, start, end);
        if (op == u"negated") return negated(ctx);
        OrderedJson record = OrderedJson::object();
        record["sentence"] = ctx.sentence.toStdString();
        record["words"] = ctx.words.toStdString();
        record["nearby"] = ctx.nearby.toStdString();
        record["local_start"] = ctx.local_start;
        record["local_end"] = ctx.local_end;
        return record;
    }
    if (op == u"clause") {
        // This and the operations below take the plain string, with start and end still counted in
        // code points.
        const Clause cl = clause(text.text(), start, end);
        OrderedJson record = OrderedJson::object();
        record["text"] = cl.text.toStdString();
        record["start"] = cl.start;
        record["end"] = cl.end;
        return record;
    }
    if (op == u"phrase_override") {
        const auto result = phrase_override(c.text("category"), text.text(), start, end);
        // Null means that no override applies; otherwise the answer is a pair of name and reason.
        return result ? OrderedJson::array({result->name.toStdString(), result->reason.toStdString()}) : OrderedJson();
    }
    if (op == u"action_context") {
        const ActionContext result = evaluate_action_context(text.mid(start, end), text.text(), start, end);
        OrderedJson record = OrderedJson::object();
        record["kind"] = result.kind.toStdString();
        record["reason"] = result.reason.toStdString();
        record["target"] = result.target.toStdString();
        return record;
    }
    if (op == u"occurrence_sense") {
        const auto sense = occurrence_sense(c.text("category"), text.text(), start, end, c.text_or("nearby", {}));
        if (!sense) return OrderedJson();
        OrderedJson record = OrderedJson::object();
        record["kind"] = sense->kind.toStdString();
        record["relevant"] = sense->relevant;
        record["reason"] = sense->reason.toStdString();
        return record;
    }
    // Only literal_language is left at this point. It answers null when the function returns no
    // value.
    return optional_text(literal_language(c.text_or("term", text.mid(start, end)), text.text(), start, end));
}

// Answers are collected in the order of the cases and printed only after the last one, so a single
// bad case stops the run without partial output.
const Register interpret_command{{"interpret", INTERPRET_USAGE, [](const QStringList& args) {
    if (args.size() != 1) usage_error(INTERPRET_USAGE);
    const Json cases = read_json_file(args[0]);
    if (!cases.is_array()) throw Error(QStringLiteral("%1 is not a list of cases").arg(args[0]));
    OrderedJson answers = OrderedJson::array();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        try {
            answers.push_back(answer(Case(cases[i])));
        } catch (const std::invalid_argument& reason) {
            // Cases are counted from 1 in the message, so a failure at index 0 is reported as case
            // 1.
            throw Error(QStringLiteral("case %1: %2").arg(i + 1).arg(QString::fromUtf8(reason.what())));
        }
    }
    print(ordered_text(answers));
    return 0;
}}};

const char VERDICTS_USAGE[] = "content-verdicts INPUT.json";

// The keys and captions of the declaration form.
CategoryNames declaration_names() {
    CategoryNames names;
    for (const publish::ContentCategory& category : publish::CATEGORIES)
        names.emplace_back(QString::fromLatin1(category.key), QString::fromLatin1(category.label));
    return names;
}

// Turns the pairs into one object with a member for each key, added in the order of the vector.
OrderedJson pair_list(const std::vector<std::pair<QString, int>>& pairs) {
    OrderedJson object = OrderedJson::object();
    for (const auto& [key, value] : pairs) append_member(object, key.toStdString(), value);
    return object;
}

const Register verdicts_command{{"content-verdicts", VERDICTS_USAGE, [](const QStringList& args) {
    if (args.size() != 1) usage_error(VERDICTS_USAGE);
    const Json input = read_json_file(args[0]);
    if (!input.is_object()) throw Error(QStringLiteral("%1 is not a JSON object").arg(args[0]));
    // Returns a copy, since a plain auto return type drops the reference, and null for an absent
    // key. The findings and statuses taken through it can therefore be changed without touching
    // the input.
    auto value = [&](const char* key) { return json_member(input, key, null_json()); };

    Json findings = value("findings").is_array() ? value("findings") : Json::array();
    const Json ratings = value("ratings");
    const Json work = value("work");
    Json statuses = value("statuses").is_object() ? value("statuses") : Json::object();
    const Json initial = value("initialRatings");
    QStringList patterns;
    if (value("patterns").is_array())
        for (const Json& key : value("patterns")) patterns << json_text(key);
    const bool has_text = value("text").is_string();
    const QString text = json_text(value("text"));
    // An integer in "words" wins over counting: 1200 stays 1200 even if the given text has three
    // words. Without it the text is counted, and with neither the number is 0.
    const long long words = value("words").is_number_integer() ? value("words").get<long long>()
                            : has_text                         ? word_count(text)
                                                               : 0;
    CategoryNames names = declaration_names();
    // A given list replaces the form's names completely and is not merged with them. Entries that
    // are not pairs are skipped, so an empty list leaves no names at all.
    if (value("names").is_array()) {
        names.clear();
        for (const Json& entry : value("names"))
            if (entry.is_array() && entry.size() == 2) names.emplace_back(json_text(entry[0]), json_text(entry[1]));
    }

    // Enriching comes before the analysis. A missing text is passed as no value rather than as an
    // empty one, so the function can tell the two apart.
    enrich(findings, has_text ? std::optional<QString>(text) : std::nullopt);
    OrderedJson diagnostics = analyze(findings, ratings, work, words, statuses, patterns, initial);
    // Only a JSON true counts, not 1 or "true". The marking needs the first analysis behind it,
    // and the second run replaces the diagnostics so that they belong to the statuses as they are
    // after the marking.
    const Json& accept = value("acceptGeneral");
    if (accept.is_boolean() && accept.get<bool>()) {
        mark_general_expected(findings, statuses);
        diagnostics = analyze(findings, ratings, work, words, statuses, patterns, initial);
    }

    // Built after the optional marking, so status and needsReview reflect the final statuses.
    // Entries that are not objects are left out here but remain in the printed findings, so the
    // positions in the two lists can differ; the identity links them.
    OrderedJson review = OrderedJson::array();
    for (const Json& finding : findings) {
        if (!finding.is_object()) continue;
        const auto [level, context_type] = priority(finding);
        OrderedJson entry = OrderedJson::object();
        entry["identity"] = identity(finding).toStdString();
        entry["priority"] = OrderedJson::array({level.toStdString(), context_type.toStdString()});
        entry["sentence"] = sentence(finding).toStdString();
        entry["detections"] = detection_count(finding);
        entry["status"] = status(finding, statuses).toStdString();
        entry["canExpect"] = can_expect(finding);
        entry["needsReview"] = needs_review(finding, statuses);
        entry["patternKey"] = pattern_key(finding).toStdString();
        entry["searchable"] = searchable(finding).toStdString();
        review.push_back(std::move(entry));
    }
    // The rows need the diagnostics in sorted form, and this conversion has to happen before the
    // diagnostics are moved into the output below. The summary is then computed from these same
    // rows.
    const auto rows = result_rows(names, ratings, to_sorted(diagnostics), findings, statuses, work);
    OrderedJson row_list = OrderedJson::array();
    for (const auto& row : rows) row_list.push_back(row.to_json());

    OrderedJson output = OrderedJson::object();
    output["findings"] = to_ordered(findings);
    output["review"] = std::move(review);
    output["diagnostics"] = std::move(diagnostics);
    output["learningCandidates"] = pair_list(learning_candidates(findings, statuses, patterns));
    output["statuses"] = to_ordered(statuses);
    output["rows"] = std::move(row_list);
    output["summary"] = result_summary(rows).to_json();
    output["audience"] = audience_name(work).toStdString();
    print(ordered_text(output));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
