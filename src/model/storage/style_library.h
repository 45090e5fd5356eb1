#pragma once

#include "common/json.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace evrelle::model {

// The author's personal paragraph styles ("My Evrelle Styles"): one "styles.json" in the
// application data folder, independent of any manuscript. A manuscript that uses one of these
// styles embeds its own copy, so it never depends on the library. UI thread only.
class StyleLibrary {
public:
    // `folder` holds the file; without one, the per-user application-local data folder. Reads nothing.
    explicit StyleLibrary(const std::optional<QString>& folder = std::nullopt);

    QString path() const { return path_; }

    // The styles by id in the order they were first added (a copy the caller may change); empty
    // without a file. Throws Error when the file is not a library this program can read, or with
    // the system's text when it cannot be opened.
    OrderedJson read();
    // Replaces the file with these styles in the written form.
    void write(const OrderedJson& styles);
    // Adds the definition, or replaces the one with its id in place.
    void save(const Json& spec);
    // Removes the style with this id; rewrites the file also when there was none.
    void remove(const QString& ident);
    // Moves whenever the library may read differently: every write, and every change of the file's
    // modification time or size seen since (one look at the file, no read).
    std::uint64_t revision();

private:
    struct Stamp {
        std::int64_t modified_ns = 0;
        std::int64_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    std::optional<Stamp> stamp() const;

    QString path_;
    std::optional<Stamp> cached_stamp_;
    OrderedJson cached_;
    std::optional<Stamp> seen_stamp_;
    std::uint64_t revision_ = 0;
};

}  // namespace evrelle::model
