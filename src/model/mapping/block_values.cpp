/*
 * Reads loosely typed values as whole numbers and carries a run's unrecognised members through a
 * text format. Both whole_number overloads branch on the stored type and share the whole_of
 * helpers. set_extra_keys writes the leftover members as JSON text into one format property, which
 * merge_extra_keys parses back, so the two must agree on slot and encoding.
 */
#include "model/mapping/block_steps.h"
#include "model/mapping/block_values.h"
#include "model/record/shown_view.h"

#include "common/json_writer.h"

#include <QTextFormat>
#include <algorithm>
#include <cmath>

namespace evrelle::model::values {

bool truthy(const Json& value) { return model::truthy(value); }

namespace {
std::optional<long long> whole_of(double number) {
    // Casting NaN or infinity to an integer is undefined, so neither gives a value.
    if (!std::isfinite(number)) return std::nullopt;
    return (long long)std::trunc(number);
}

std::optional<long long> whole_of(const QString& text) {
    bool ok = false;
    // After trimming, the whole text must be a decimal integer in range: " 12 " gives 12, but
    // "2.5" and "" give no value.
    const long long number = text.trimmed().toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}
}  // namespace

std::optional<long long> whole_number(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number()) return whole_of(value.get<double>());
    if (value.is_string()) return whole_of(json_text(value));
    return std::nullopt;
}

std::optional<long long> whole_number(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType: return std::nullopt;
    case QMetaType::Bool: return value.toBool() ? 1 : 0;
    case QMetaType::QString: return whole_of(value.toString());
    default: {
        bool ok = false;
        const double number = value.toDouble(&ok);
        return ok ? whole_of(number) : std::nullopt;
    }
    }
}

void set_extra_keys(QTextFormat& format, const Json& run, std::initializer_list<const char*> known) {
    if (!run.is_object()) return;
    // Only the unknown members are copied: most runs have none, and copying the run would copy its text.
    Json extra = Json::object();
    for (auto it = run.begin(); it != run.end(); ++it)
        if (std::none_of(known.begin(), known.end(), [&](const char* key) { return it.key() == key; }))
            extra[it.key()] = it.value();
    if (!extra.empty()) format.setProperty(steps::slot::RUN_EXTRA_KEYS, QString::fromUtf8(encoded(extra)));
}

void merge_extra_keys(Json& run, const QTextFormat& format) {
    if (!format.hasProperty(steps::slot::RUN_EXTRA_KEYS)) return;
    const auto extra = parse_json_object(format.stringProperty(steps::slot::RUN_EXTRA_KEYS));
    // Text that doesn't parse leaves the run as captured.
    if (!extra) return;
    for (const auto& [key, value] : extra->items())
        if (!run.contains(key)) run[key] = value;
}

}  // namespace evrelle::model::values
