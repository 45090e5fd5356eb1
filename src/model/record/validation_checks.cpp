/*
 * Validates text boxes and master pages and throws Error with a fixed message at the first fault.
 * check_master_pages checks the settings as a whole, then hands each definition, named or placed
 * directly in an assignment, to check_definition. Text boxes in a run enter through
 * check_text_box_run, which adds identity, size and layout rules. Both paths meet in
 * check_text_box_properties, so a change there affects boxes in runs and on master pages alike.
 */
#include "model/record/validation_checks.h"

#include "common/error.h"
#include "common/ids.h"

#include <cmath>
#include <vector>

namespace evrelle::model {

namespace {

// Being noreturn, it lets the callers read a value right after the test that refuses its absence,
// as with *normal below.
[[noreturn]] void reject(const char* message) { throw Error(QString::fromLatin1(message)); }

// Numbers as the records mean them: booleans are never numbers.
bool is_number(const Json& value) { return value.is_number(); }
// The type is tested before the value is read, so text, null and booleans fail here without a
// conversion.
bool is_finite_number(const Json& value) { return value.is_number() && std::isfinite(value.get<double>()); }
bool is_uuid_text(const Json& value) { return value.is_string() && is_uuid(json_text(value)); }

// The comparison is exact, case included, and a value that is no string fails.
bool one_of(const Json& value, std::initializer_list<const char*> allowed) {
    if (!value.is_string()) return false;
    for (const char* text : allowed)
        if (value.get_ref<const std::string&>() == text) return true;
    return false;
}

// Signs, points and the empty text fail; leading zeros pass, and the length is not limited.
bool is_digits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool three_texts(const Json& value) {
    if (!value.is_array() || value.size() != 3) return false;
    for (const Json& text : value)
        if (!text.is_string()) return false;
    return true;
}

// The identifier is required, while a missing mode, region, numbering value or object list falls
// back to a default that passes. A member that is present must be well formed even where the mode
// would leave it without use.
void check_definition(const Json& definition, const QSet<QString>& embedded_images) {
    static const Json no_objects = Json::array();
    if (!definition.is_object() || !json_member(definition, "objects", no_objects).is_array())
        reject("Invalid master-page objects");
    if (!is_uuid_text(json_member(definition, "id", null_json()))) reject("Invalid master-page definition identifier");

    static const Json same = "same";
    static const Json empty_regions = Json::array({"", "", ""});
    for (const char* kind : {"header", "footer"}) {
        const std::string name = kind;
        if (!one_of(json_member(definition, name + "Mode", same), {"same", "none", "oddEven"}))
            reject("Invalid master header/footer mode");
        // Builds the keys header, headerOdd and headerEven, then the same for footer. All of them
        // are checked whatever the mode, and empty texts count as texts.
        for (const char* variant : {"", "Odd", "Even"})
            if (!three_texts(json_member(definition, name + variant, empty_regions)))
                reject("Invalid master header/footer regions");
    }

    static const Json one = 1;
    const Json& start = json_member(definition, "pageStart", one);
    // The number must be stored as an integer: 0 passes, but 2.0 is refused here, unlike in the
    // table records.
    if (!start.is_number_integer() || start.get<long long>() < 0) reject("Invalid master numbering");
    const Json& position = json_member(definition, "numberPosition", one);
    if (!position.is_number_integer() || position.get<long long>() < 0 || position.get<long long>() > 2)
        reject("Invalid master page-number position");

    // Starts empty for each definition, so two definitions may hold objects with the same
    // identifier. Normalized forms are compared, so a different spelling of one identifier does
    // not hide a duplicate.
    QSet<QString> seen;
    for (const Json& object : json_member(definition, "objects", no_objects)) {
        if (!object.is_object()) reject("Invalid master object");
        const Json& id = json_member(object, "id", null_json());
        const std::optional<QString> normal = id.is_string() ? normalized_uuid(json_text(id)) : std::nullopt;
        if (!normal) reject("Invalid master object identifier");
        if (seen.contains(*normal)) reject("Duplicate master object identifier");
        seen.insert(*normal);
        for (const char* key : {"x", "y", "width", "height"})
            if (!is_finite_number(json_member(object, key, null_json()))) reject("Invalid master object geometry");
        // Reading by key needs the loop above, which has proved both members present and numeric.
        // Zero is refused here, while x and y may be negative.
        if (object["width"].get<double>() <= 0 || object["height"].get<double>() <= 0)
            reject("Invalid master object dimensions");
        static const Json text_box = "textBox";
        const Json& type = json_member(object, "type", text_box);
        if (type == "image") {
            const Json& image = json_member(object, "imageId", null_json());
            // The lookup uses the normalized identifier, so the caller must fill embedded_images
            // with identifiers in that same form.
            const std::optional<QString> image_id = image.is_string() ? normalized_uuid(json_text(image)) : std::nullopt;
            if (!image_id || !embedded_images.contains(*image_id)) reject("Missing master image resource");
        } else if (type == "textBox") {
            check_text_box_properties(object);
        } else {
            reject("Unsupported master object type");
        }
    }
}

}  // namespace

// Holds the rules that do not depend on where a box sits; identifier and geometry are left to the
// callers. Members may be missing, but one that is present as null fails, except for the two
// links.
void check_text_box_properties(const Json& box) {
    for (const auto& [key, message] : {std::pair{"text", "Invalid text-box text"},
                                       std::pair{"html", "Invalid text-box html"},
                                       std::pair{"font", "Invalid text-box font"}})
        if (box.contains(key) && !box[key].is_string()) reject(message);
    if (box.contains("locked") && !box["locked"].is_boolean()) reject("Invalid text-box lock state");
    if (box.contains("styles") && !box["styles"].is_object()) reject("Invalid text-box style registry");
    if (box.contains("paragraphStyles")) {
        const Json& styles = box["paragraphStyles"];
        if (!styles.is_object()) reject("Invalid text-box paragraph styles");
        // Keys are paragraph numbers written as digits, such as "0". The style is checked for
        // being text, not for existing in a registry.
        for (const auto& [index, style] : styles.items())
            if (!is_digits(index) || !style.is_string()) reject("Invalid text-box paragraph styles");
    }
    static const Json zero = 0, one = 1;
    // This pass demands finite numbers, which makes the conversion of the opacity below possible.
    // Rotation has no further limit, so negative angles pass.
    for (const auto& [key, message] : {std::pair{"rotation", "Invalid text-box rotation"},
                                       std::pair{"opacity", "Invalid text-box opacity"},
                                       std::pair{"columnGap", "Invalid text-box columnGap"},
                                       std::pair{"tabInterval", "Invalid text-box tabInterval"}})
        if (!is_finite_number(json_member(box, key, zero))) reject(message);
    const double opacity = json_member(box, "opacity", one).get<double>();
    if (opacity < 0 || opacity > 1) reject("Invalid text-box opacity");
    // The gap and the tab interval come up again because the pass above let negative values
    // through. Zero is accepted for all five.
    for (const auto& [key, message] : {std::pair{"columnGap", "Invalid text-box columnGap"},
                                       std::pair{"tabInterval", "Invalid text-box tabInterval"},
                                       std::pair{"padding", "Invalid text-box padding"},
                                       std::pair{"borderWidth", "Invalid text-box borderWidth"},
                                       std::pair{"fontSize", "Invalid text-box fontSize"}})
        if (box.contains(key) && (!is_finite_number(box[key]) || box[key].get<double>() < 0)) reject(message);
    const Json& columns = json_member(box, "columns", one);
    if (!columns.is_number_integer() || columns.get<long long>() < 1 || columns.get<long long>() > 8)
        reject("Invalid text-box columns");
    static const Json top = "top", ltr = "ltr", solid = "solid";
    if (!one_of(json_member(box, "verticalAlignment", top), {"top", "center", "bottom"}))
        reject("Invalid text-box verticalAlignment");
    if (!one_of(json_member(box, "direction", ltr), {"ltr", "rtl"})) reject("Invalid text-box direction");
    if (!one_of(json_member(box, "borderStyle", solid), {"solid", "dash", "dot"})) reject("Invalid text-box borderStyle");
    // A missing or null link means none. The identifier's form is checked here, not whether a box
    // with it exists.
    for (const auto& [key, message] : {std::pair{"linkTo", "Invalid text-box linkTo"},
                                       std::pair{"linkFrom", "Invalid text-box linkFrom"}}) {
        const Json& link = json_member(box, key, null_json());
        if (!link.is_null() && !is_uuid_text(link)) reject(message);
    }
}

// Duplicates are found across runs through seen_ids, so the caller must pass the same set for all
// the runs that have to differ. The identifier is added before the remaining checks, and stays in
// the set if one of them throws.
void check_text_box_run(const Json& run, QSet<QString>& seen_ids) {
    const Json& box = json_member(run, "textBox", null_json());
    if (!box.is_object()) reject("Invalid text box run");
    const Json& id = json_member(box, "id", null_json());
    if (!id.is_string()) reject("Invalid text box identifier");
    const std::optional<QString> normal = normalized_uuid(json_text(id));
    if (!normal) reject("Invalid text box identifier");
    if (seen_ids.contains(*normal)) reject("Duplicate text box identifier");
    seen_ids.insert(*normal);

    check_text_box_properties(box);

    // Must come before the size test, which reads width and height by key and relies on their
    // being there.
    for (const char* key : {"x", "y", "width", "height"})
        if (!is_number(json_member(box, key, null_json()))) reject("Invalid text box geometry");
    for (const char* key : {"width", "height"}) {
        const double size = box[key].get<double>();
        // NaN lies in no range.
        if (!(size >= MIN_TEXT_BOX_SIZE && size <= MAX_TEXT_BOX_SIZE)) reject("Invalid text box dimensions");
    }
    static const Json zero = 0;
    const Json& page = json_member(box, "page", zero);
    if (!page.is_number_integer() || page.get<long long>() < 0) reject("Invalid text box page");
    // Any integer is a valid layer, negative ones included, whereas the page starts at 0.
    if (!json_member(box, "z", zero).is_number_integer()) reject("Invalid text box layer");
    static const Json front = "front", rectangle = "rectangle";
    if (!one_of(json_member(box, "layout", front), {"front", "behind", "square", "topbottom"}))
        reject("Invalid text box layout");
    if (!one_of(json_member(box, "shape", rectangle), {"rectangle", "rounded", "oval"})) reject("Invalid text box shape");
    // Null or missing is accepted as no colour given; a text is not examined further.
    for (const char* key : {"borderColor", "fillColor"}) {
        const Json& color = json_member(box, key, null_json());
        if (!color.is_null() && !color.is_string()) reject("Invalid text box color");
    }
    if (box.contains("cornerRadius")) {
        const Json& radius = box["cornerRadius"];
        if (!is_number(radius) || !(radius.get<double>() >= 0)) reject("Invalid text box appearance");
    }
}

// Names and assignments are checked before the content of any definition, so a fault in them is
// reported first.
void check_master_pages(const Json& state, const QSet<QString>& embedded_images) {
    static const Json one = 1;
    if (!state.is_object()) reject("Unsupported master-page settings");
    const Json& version = json_member(state, "version", one);
    // 1.0 is the version 1 as the record's numbers compare.
    if (!version.is_number() || version.get<double>() != 1) reject("Unsupported master-page settings");
    static const Json empty_map = Json::object();
    const Json& definitions = json_member(state, "definitions", empty_map);
    const Json& assignments = json_member(state, "assignments", empty_map);
    if (!definitions.is_object() || !assignments.is_object())
        reject("Invalid master-page definitions or assignments");
    for (const auto& [name, definition] : definitions.items())
        if (name != "first" && name != "following") reject("Unknown master-page definition");

    // Definitions written directly into an assignment. The pointers lead into state, which is
    // const and outlives this call.
    std::vector<const Json*> detached;
    // An assignment is null, the name of a stored definition, or a definition of its own. With
    // only "first" stored, {"0": "first", "3": null} passes and {"0": "following"} fails.
    for (const auto& [index, assignment] : assignments.items()) {
        if (!is_digits(index)) reject("Invalid master-page assignment index");
        if (assignment.is_object()) detached.push_back(&assignment);
        else if (!assignment.is_null() && !(assignment.is_string() && definitions.contains(assignment.get<std::string>())))
            reject("Missing assigned master-page definition");
    }
    for (const auto& [name, definition] : definitions.items()) check_definition(definition, embedded_images);
    for (const Json* definition : detached) check_definition(*definition, embedded_images);
}

}  // namespace evrelle::model
