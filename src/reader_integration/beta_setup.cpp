/*
 * Turns the loosely typed JSON of a beta read's setup into a record with a fixed shape, and words
 * the reading time shown for a manuscript. Each field passes through a small checker that either
 * returns the value to keep or leads to an Error, and the output object is built only after all of
 * them have passed. Members that are not looked up here are dropped. The Json overload converts
 * its input and follows the same path.
 */
#include "reader_integration/beta_setup.h"

#include "common/error.h"
#include "reader_integration/validators.h"

#include <algorithm>
#include <string>
#include <vector>

namespace evrelle::reader {

namespace {

constexpr std::array<std::string_view, 3> COVER_MODES{"book", "upload", "placeholder"};
constexpr std::array<std::string_view, 4> RATING_LEVELS{"none", "mild", "moderate", "strong"};
constexpr size_t MAX_RATINGS = 20;

// The comparison is exact, so "Mild" is not "mild". Testing for a string first keeps `get_ref`
// from throwing on another type.
template <size_t N>
bool offered(const OrderedJson& value, const std::array<std::string_view, N>& choices) {
    return value.is_string() &&
           std::find(choices.begin(), choices.end(), value.get_ref<const std::string&>()) != choices.end();
}

// A member holding JSON null is found, not missing, so `"stage": null` is refused while a setup
// without a stage is accepted. The pointer leads into `object` and lasts no longer than it does.
const OrderedJson* member(const OrderedJson& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A text field: missing counts as empty; the length is checked before trimming.
QString setup_text(const OrderedJson& setup, const char* key, qsizetype limit) {
    const OrderedJson* value = member(setup, key);
    return value ? text(*value, limit).trimmed() : QString();
}

// A list of offered texts without repeats, in first order; nullopt when it is no such list.
template <size_t N>
std::optional<OrderedJson> choice_list(const OrderedJson& setup, const char* key,
                                       const std::array<std::string_view, N>& choices) {
    OrderedJson out = OrderedJson::array();
    const OrderedJson* value = member(setup, key);
    if (!value) return out;
    if (!value->is_array()) return std::nullopt;
    std::vector<std::string> seen;
    for (const OrderedJson& item : *value) {
        // One unknown item refuses the whole list, whereas a repeat is just skipped: Pacing,
        // Other, Pacing becomes Pacing, Other.
        if (!offered(item, choices)) return std::nullopt;
        const std::string& name = item.get_ref<const std::string&>();
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        out.push_back(item);
    }
    return out;
}

// The result has both members whatever was given: missing ratings become an empty object and
// missing notes an empty string.
OrderedJson declarations_of(const OrderedJson& given) {
    if (!given.is_object()) throw Error("Invalid beta content declarations");
    // Static, so that `ratings` can point to it just as it would to a member of `given`.
    static const OrderedJson NO_RATINGS = OrderedJson::object();
    const OrderedJson* ratings = member(given, "ratings");
    if (!ratings) ratings = &NO_RATINGS;
    if (!ratings->is_object()) throw Error("Invalid beta content declarations");
    if (ratings->size() > MAX_RATINGS) throw Error("Choose valid beta content ratings");
    OrderedJson kept = OrderedJson::object();
    for (auto it = ratings->begin(); it != ratings->end(); ++it) {
        try {
            // Called for its check alone. The rating's name is kept as given, and a failure is
            // reported with the same message as a bad level.
            text(to_qstring(it.key()), 80, false);
        } catch (const Error&) {
            throw Error("Choose valid beta content ratings");
        }
        if (!offered(it.value(), RATING_LEVELS)) throw Error("Choose valid beta content ratings");
        append_member(kept, it.key(), it.value());
    }
    const OrderedJson* notes = member(given, "additionalNotes");
    OrderedJson out = OrderedJson::object();
    append_member(out, "ratings", std::move(kept));
    append_member(out, "additionalNotes", notes ? OrderedJson(to_std(text(*notes, 20000))) : OrderedJson(""));
    return out;
}

QString with_thousands(qint64 number) {
    // Adding 1 before negating keeps the smallest qint64 from overflowing, as its magnitude does
    // not fit in the signed type.
    const quint64 magnitude = number < 0 ? quint64(-(number + 1)) + 1 : quint64(number);
    QString digits = QString::number(magnitude);
    // Working from the right keeps the remaining positions valid: 1234567 gets a comma at 4, then
    // at 1, giving 1,234,567. Three digits start at 0 and get none.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, u',');
    return number < 0 ? u'-' + digits : digits;
}

}  // namespace

OrderedJson validate_setup(const OrderedJson& value, bool complete) {
    if (!value.is_object()) throw Error("Invalid beta setup");
    const QString title = setup_text(value, "title", 500);
    const QString genre = setup_text(value, "genre", 200);
    const QString author = setup_text(value, "author", 200);
    const QString request = setup_text(value, "specific_request", 20000);
    const QString welcome = setup_text(value, "welcome_message", 20000);
    // Both texts are already trimmed, so one made of spaces counts as empty.
    if (complete && (title.isEmpty() || welcome.isEmpty()))
        throw Error("Enter a title and a welcome message before starting your beta read");

    OrderedJson stage("");
    if (const OrderedJson* given = member(value, "stage")) {
        // An empty stage means that none is chosen yet. It is not among STAGES and has to be let
        // through separately.
        const bool empty = given->is_string() && given->get_ref<const std::string&>().empty();
        if (!empty && !offered(*given, STAGES)) throw Error("Choose a valid beta stage");
        stage = *given;
    }
    const auto focus = choice_list(value, "focus", FOCUSES);
    const auto expectations = choice_list(value, "expectations", EXPECTATIONS);
    if (!focus || !expectations) throw Error("Choose valid feedback focuses and reader expectations");
    OrderedJson cover_mode("placeholder");
    if (const OrderedJson* given = member(value, "cover_mode")) {
        if (!offered(*given, COVER_MODES)) throw Error("Choose a valid cover option");
        cover_mode = *given;
    }
    // Stays unset when the member is absent, so the output can tell no declarations from empty
    // ones.
    std::optional<OrderedJson> declarations;
    if (const OrderedJson* given = member(value, "declarations")) declarations = declarations_of(*given);
    const OrderedJson* said_complete = member(value, "complete");

    OrderedJson out = OrderedJson::object();
    append_member(out, "title", to_std(title));
    append_member(out, "genre", to_std(genre));
    append_member(out, "author", to_std(author));
    append_member(out, "specific_request", to_std(request));
    append_member(out, "welcome_message", to_std(welcome));
    append_member(out, "stage", std::move(stage));
    append_member(out, "focus", *focus);
    append_member(out, "expectations", *expectations);
    append_member(out, "cover_mode", std::move(cover_mode));
    if (declarations) append_member(out, "declarations", std::move(*declarations));
    // Only a JSON `true` counts. The member carries over even when the parameter is false, but the
    // title and welcome check above follows the parameter alone, so a caller that wants it
    // enforced has to pass the flag in.
    append_member(out, "complete", complete || (said_complete && *said_complete == true));
    return out;
}

OrderedJson validate_setup(const Json& value, bool complete) { return validate_setup(to_ordered(value), complete); }

QString reading_commitment(std::optional<qint64> words) {
    if (!words) return QStringLiteral("Word count unavailable");
    const qint64 counted = std::max<qint64>(*words, 0);
    // 250 words a minute, rounded up: 15,001 words make 61 minutes, shown as 1 hr 1 min. A
    // negative count reads as 0 min, though its own number is printed unchanged.
    const qint64 minutes = counted / 250 + (counted % 250 ? 1 : 0);
    const qint64 hours = minutes / 60, rest = minutes % 60;
    const QString duration = hours ? QStringLiteral("%1 hr %2 min").arg(hours).arg(rest)
                                   : QStringLiteral("%1 min").arg(minutes);
    return with_thousands(*words) + QStringLiteral(" words \u00b7 Approximately ") + duration +
           QStringLiteral(" reading time");
}

}  // namespace evrelle::reader
