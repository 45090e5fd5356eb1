#include "common/json.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

template class nlohmann::basic_json<>;
template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace evrelle {

const Json& null_json() {
    static const Json value;
    return value;
}

QString json_text(const Json& value) { return json_text_or(value, QString()); }

QString json_text_or(const Json& value, const QString& fallback) {
    if (!value.is_string()) return fallback;
    return to_qstring(value.get_ref<const std::string&>());
}

QString json_text(const Json& object, std::string_view key, const QString& fallback) {
    return json_text_or(json_member(object, key, null_json()), fallback);
}

std::optional<double> json_real(const Json& value) {
    if (value.is_string()) {
        bool ok = false;
        const double number = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        return ok ? std::optional<double>(number) : std::nullopt;
    }
    return json_number(value);
}

std::optional<double> json_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

namespace {

// Builds a value from the parser's events without recursion, stopping the parse as soon as the
// text opens one level more than allowed.
template <typename J>
class BoundedBuilder {
public:
    using string_t = typename J::string_t;
    using object_t = typename J::object_t;
    using array_t = typename J::array_t;

    BoundedBuilder(J& root, int max_depth) : root_(root), max_depth_(size_t(std::max(max_depth, 0))) {}

    bool null() { return add(J(nullptr)); }
    bool boolean(bool value) { return add(J(value)); }
    bool number_integer(typename J::number_integer_t value) { return add(J(value)); }
    bool number_unsigned(typename J::number_unsigned_t value) { return add(J(value)); }
    bool number_float(typename J::number_float_t value, const string_t&) { return add(J(value)); }
    bool string(string_t& value) { return add(J(std::move(value))); }
    bool binary(typename J::binary_t& value) { return add(J::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(J::object()); }
    bool start_array(std::size_t) { return open(J::array()); }
    bool key(string_t& value) {
        key_ = std::move(value);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        // The lexer counts the character it stopped on (end of text included) as read.
        syntax_error_ = position > 0 ? position - 1 : 0;
        return false;
    }
    // The byte offset of the last character the reader read, when the text had a syntax error.
    std::optional<size_t> syntax_error() const { return syntax_error_; }

private:
    struct Level {
        J* value;
        // Keys of a wide insertion-ordered object, so that a repeated key is found without a
        // scan of every key before it.
        std::unique_ptr<std::unordered_map<string_t, size_t>> keys;
    };
    // An insertion-ordered object searches its keys one by one; past this many it gets an index.
    static constexpr size_t LINEAR_KEYS = 16;

    bool open(J&& container) {
        if (open_.size() >= max_depth_) return false;
        open_.push_back({place(std::move(container)), nullptr});
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }
    bool add(J&& value) {
        place(std::move(value));
        return true;
    }

    // Puts a value where the text has it and returns where it now lives. A container's slot
    // stays put while it is open: its parent grows only after it closed.
    J* place(J&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Level& level = open_.back();
        if (level.value->is_array()) {
            array_t& items = level.value->template get_ref<array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        object_t& members = level.value->template get_ref<object_t&>();
        if constexpr (std::is_same_v<J, OrderedJson>) return &ordered_member(level, members, std::move(value));
        else return &(members[std::move(key_)] = std::move(value));
    }

    J& ordered_member(Level& level, object_t& members, J&& value) {
        // The map's own `emplace` and `operator[]` search every key; its base list does not.
        auto& list = static_cast<typename object_t::Container&>(members);
        if (!level.keys && list.size() >= LINEAR_KEYS) {
            level.keys = std::make_unique<std::unordered_map<string_t, size_t>>();
            for (size_t i = 0; i < list.size(); ++i) level.keys->emplace(list[i].first, i);
        }
        if (level.keys) {
            auto [found, added] = level.keys->emplace(key_, list.size());
            if (!added) return list[found->second].second = std::move(value);
        } else {
            for (auto& member : list)
                if (member.first == key_) return member.second = std::move(value);
        }
        list.emplace_back(std::move(key_), std::move(value));
        return list.back().second;
    }

    J& root_;
    size_t max_depth_;
    std::vector<Level> open_;
    string_t key_;
    std::optional<size_t> syntax_error_;
};

// The byte offset of the bracket that opens level `max_depth` + 1. Only called once the reader
// stopped there, so everything before it is valid JSON and strings are the only thing to skip.
size_t too_deep_at(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

// Line and column of a byte offset, both from 1, the column in characters: every byte that does
// not continue a UTF-8 sequence starts one.
JsonTextPosition text_position(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    JsonTextPosition position{1, 1};
    for (size_t i = 0; i < offset; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++position.line;
            position.column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++position.column;
        }
    }
    return position;
}

// Where the token that holds byte `last_read` begins. The reader reports the last byte it read,
// which for an unexpected token is its end; the author is better pointed at its start. The walk
// cuts the text the way the reader's lexer does: strings with their escapes, numbers, words
// (true, false, null and misspellings of them), and single characters.
size_t token_start(std::string_view text, size_t last_read) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto is_number = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; };
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    size_t i = 0;
    while (i < text.size()) {
        if (is_space(text[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        const char c = text[i++];
        if (c == '"') {
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            ++i;  // the closing quote
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            while (i < text.size() && is_number(text[i])) ++i;
            // A number cut short ("-", "1e") fails on the character after it: still its token.
            if (last_read == i && !(text[i - 1] >= '0' && text[i - 1] <= '9')) return start;
        } else if (is_letter(c)) {
            while (i < text.size() && is_letter(text[i])) ++i;
            std::string_view word = text.substr(start, i - start);
            // The reader takes a whole literal and starts anew after it ("truex" is true, then x).
            for (const std::string_view literal : {"true", "false", "null"})
                if (word.size() > literal.size() && word.substr(0, literal.size()) == literal) {
                    i = start + literal.size();
                    word = literal;
                }
            if (last_read == i && word != "true" && word != "false" && word != "null") return start;
        }
        if (last_read < i) return last_read < start ? last_read : start;
    }
    return last_read;
}

template <typename J>
std::optional<J> parse_bounded(std::string_view text, int max_depth, JsonTextPosition* fault) {
    J value;
    BoundedBuilder<J> builder(value, max_depth);
    if (J::sax_parse(text.begin(), text.end(), &builder)) return value;
    if (fault) {
        const std::optional<size_t> syntax_error = builder.syntax_error();
        *fault = text_position(text, syntax_error ? token_start(text, *syntax_error)
                                                  : too_deep_at(text, std::max(max_depth, 0)));
    }
    return std::nullopt;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text, int max_depth, JsonTextPosition* fault) {
    return parse_bounded<Json>(text, max_depth, fault);
}

std::optional<Json> parse_json(const QByteArray& bytes, int max_depth) {
    return parse_json(std::string_view(bytes.constData(), size_t(bytes.size())), max_depth);
}

std::optional<OrderedJson> parse_ordered_json(std::string_view text, int max_depth, JsonTextPosition* fault) {
    return parse_bounded<OrderedJson>(text, max_depth, fault);
}

namespace {
// What one allocation of `bytes` takes from glibc's malloc on 64-bit systems.
constexpr qsizetype heap_chunk(qsizetype bytes) { return std::max<qsizetype>(32, (bytes + 8 + 15) / 16 * 16); }
// A string longer than this keeps its characters in an allocation of its own, which the reader
// grew one character at a time (so by doubling) and hands over as it is.
constexpr qsizetype SHORT_STRING = 15;
constexpr qsizetype long_string(qsizetype length) {
    if (length <= SHORT_STRING) return 0;
    qsizetype capacity = SHORT_STRING;
    while (capacity < length) capacity *= 2;
    return heap_chunk(capacity + 1);
}
// A value held by an array: its slot, twice over for the room a growing vector keeps.
constexpr qsizetype ARRAY_ITEM = 2 * qsizetype(sizeof(Json));
// A member of an object: one tree node holding the key and the value.
constexpr qsizetype OBJECT_MEMBER = heap_chunk(32 + qsizetype(sizeof(std::string) + sizeof(Json)));
constexpr qsizetype STRING_VALUE = heap_chunk(qsizetype(sizeof(std::string)));
constexpr qsizetype OBJECT_VALUE = heap_chunk(qsizetype(sizeof(Json::object_t)));
constexpr qsizetype ARRAY_VALUE = heap_chunk(qsizetype(sizeof(Json::array_t)));
// A large list is mapped from the system in whole pages.
constexpr qsizetype LARGE_ALLOCATION_ROUNDING = 4096;
// Past this nesting no reader accepts the text, so the estimate need not follow it.
constexpr size_t DEEPEST_ESTIMATED = 4 * size_t(MAX_JSON_DEPTH);
}  // namespace

qsizetype json_memory_estimate(std::string_view text) {
    // Plain pointers and a fixed stack: this pass runs over every byte of a package, unoptimised
    // builds included.
    qsizetype total = LARGE_ALLOCATION_ROUNDING;
    char open[DEEPEST_ESTIMATED];  // '[' or '{' per level
    size_t depth = 0;
    char inside = 0;         // the innermost open bracket, 0 at the top
    bool value_next = true;  // after an opening bracket, a comma in a list or a colon
    bool key_next = false;   // after an opening brace or a comma in an object
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end; ++p) {
        const char c = *p;
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (value_next && c != ']' && c != '}') {
            if (inside == '[') total += ARRAY_ITEM;
            value_next = false;
        }
        switch (c) {
        case '"': {
            const char* start = ++p;
            while (p < end && *p != '"') p += *p == '\\' ? 2 : 1;
            total += (key_next ? OBJECT_MEMBER : STRING_VALUE) + long_string(qsizetype(std::min(p, end) - start));
            key_next = false;
            break;
        }
        case '[':
        case '{':
            if (depth == DEEPEST_ESTIMATED) return total;
            total += c == '[' ? ARRAY_VALUE : OBJECT_VALUE;
            open[depth++] = inside = c;
            value_next = c == '[';
            key_next = c == '{';
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            inside = depth > 0 ? open[depth - 1] : 0;
            value_next = key_next = false;
            break;
        case ',':
            value_next = inside == '[';
            key_next = inside == '{';
            break;
        case ':': value_next = true; break;
        default: break;
        }
    }
    return total;
}

std::optional<Json> parse_json_object(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    auto value = parse_json(text.toUtf8());
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

const Json& json_member(const Json& object, std::string_view key, const Json& fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it == object.end() ? fallback : *it;
}

void append_member(OrderedJson& object, std::string key, OrderedJson value) {
    auto& members = object.get_ref<OrderedJson::object_t&>();
    static_cast<OrderedJson::object_t::Container&>(members).emplace_back(std::move(key), std::move(value));
}

namespace {
template <typename To, typename From>
To convert(const From& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::array: {
        To out = To::array();
        for (const auto& item : value) out.push_back(convert<To>(item));
        return out;
    }
    case nlohmann::json::value_t::object: {
        To out = To::object();
        // The source's keys are distinct, so neither form needs to search before adding.
        for (auto it = value.begin(); it != value.end(); ++it) {
            if constexpr (std::is_same_v<To, OrderedJson>) {
                append_member(out, it.key(), convert<To>(it.value()));
            } else {
                auto& members = out.template get_ref<typename To::object_t&>();
                members.emplace_hint(members.end(), it.key(), convert<To>(it.value()));
            }
        }
        return out;
    }
    case nlohmann::json::value_t::string: return To(value.template get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean: return To(value.template get<bool>());
    case nlohmann::json::value_t::number_integer: return To(value.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return To(value.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return To(value.template get<double>());
    default: return To();
    }
}
}  // namespace

Json to_sorted(const OrderedJson& value) { return convert<Json>(value); }
OrderedJson to_ordered(const Json& value) { return convert<OrderedJson>(value); }

}  // namespace evrelle
