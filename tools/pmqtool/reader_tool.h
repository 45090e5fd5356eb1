#pragma once
// What the `pmqtool reader` operations share: their argument readers and their signature.
#include "common/json.h"
#include "reader_integration/reader_store.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace evrelle::pmqtool::reader_tool {

using reader::ReaderStore;

// Arguments that do not fit the operation: the tool's usage error, not a refusal.
struct BadArguments {};

inline const OrderedJson& argument(const OrderedJson& args, const char* key) {
    const auto found = args.find(key);
    if (found == args.end()) throw BadArguments{};
    return *found;
}

inline const OrderedJson* optional_argument(const OrderedJson& args, const char* key) {
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

inline QString text_argument(const OrderedJson& args, const char* key, std::optional<QString> fallback = std::nullopt) {
    const OrderedJson* value = optional_argument(args, key);
    if (!value) {
        if (fallback) return *fallback;
        throw BadArguments{};
    }
    if (!value->is_string()) throw BadArguments{};
    return to_qstring(value->get_ref<const std::string&>());
}

// Text, or none when absent or null.
inline std::optional<QString> optional_text(const OrderedJson& args, const char* key) {
    const OrderedJson* value = optional_argument(args, key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) throw BadArguments{};
    return to_qstring(value->get_ref<const std::string&>());
}

inline bool flag_argument(const OrderedJson& args, const char* key, bool fallback) {
    const OrderedJson* value = optional_argument(args, key);
    if (!value) return fallback;
    if (!value->is_boolean()) throw BadArguments{};
    return value->get<bool>();
}

inline QByteArray bytes_argument(const OrderedJson& args, const char* key) {
    const auto decoded = QByteArray::fromBase64Encoding(text_argument(args, key).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw BadArguments{};
    return *decoded;
}

inline OrderedJson json_of_text(const QString& text) { return OrderedJson(text.toStdString()); }
inline OrderedJson json_of_optional(const std::optional<QString>& text) { return text ? json_of_text(*text) : OrderedJson(); }

using Operation = std::function<OrderedJson(const OrderedJson& args, const ReaderStore* store)>;

inline const ReaderStore& journal(const ReaderStore* store) {
    if (!store) throw BadArguments{};
    return *store;
}

// The operations of the reader service, of formatting runs, anchoring and cover previews.
std::map<std::string, Operation> service_operations();
// The operations of cloud delivery and the notification cache.
std::map<std::string, Operation> cloud_operations();

// A journal command: "[--journal DIR] OPERATION [JSON|@FILE]", the operation's answer printed in
// canonical JSON, an account or program error as {"error"} with exit 1, bad arguments as usage.
int run_journal_command(const char* name, const char* usage, const std::map<std::string, Operation>& operations,
                        const QStringList& given);

}  // namespace evrelle::pmqtool::reader_tool
