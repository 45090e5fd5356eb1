#pragma once

#include <any>
#include <typeindex>
#include <unordered_map>

namespace evrelle {

// The one way a later subsystem plugs into an earlier one. The earlier subsystem declares a
// struct of optional hooks (factories and callbacks, each may be empty); the executable makes one
// Registry at start-up, installs the hooks each later subsystem provides, and hands the registry
// down to the objects that call them. A struct nobody installed reads as all hooks absent, and
// the caller then takes its own fallback.
class Registry {
public:
    // Installs (or replaces) the hooks of one kind; done while the program starts.
    template <class Hooks>
    void install(Hooks hooks) {
        entries_[std::type_index(typeid(Hooks))] = std::move(hooks);
    }

    // The installed hooks of one kind, to add to them.
    template <class Hooks>
    Hooks& edit() {
        std::any& entry = entries_[std::type_index(typeid(Hooks))];
        if (!entry.has_value()) entry = Hooks{};
        return std::any_cast<Hooks&>(entry);
    }

    // The installed hooks of one kind, or an empty set.
    template <class Hooks>
    const Hooks& get() const {
        static const Hooks none{};
        const auto found = entries_.find(std::type_index(typeid(Hooks)));
        return found == entries_.end() ? none : std::any_cast<const Hooks&>(found->second);
    }

    // A registry with nothing installed: for tools and tests that run a subsystem alone.
    static const Registry& empty() {
        static const Registry nothing;
        return nothing;
    }

private:
    std::unordered_map<std::type_index, std::any> entries_;
};

}  // namespace evrelle
