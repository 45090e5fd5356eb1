#pragma once

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace evrelle {

namespace slot_call_detail {

template <class F, class Tuple, std::size_t... I>
constexpr bool takes(std::index_sequence<I...>) {
    return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>...>;
}

template <std::size_t N, class F, class Tuple>
void call_leading(F& step, Tuple& arguments) {
    if constexpr (takes<F, Tuple>(std::make_index_sequence<N>())) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            std::invoke(step, std::forward<std::tuple_element_t<I, Tuple>>(std::get<I>(arguments))...);
        }
        (std::make_index_sequence<N>());
    } else {
        static_assert(N > 0, "a slot must take the signal's leading arguments");
        if constexpr (N > 0) call_leading<N - 1>(step, arguments);
    }
}

}  // namespace slot_call_detail

// Calls a slot body with as many of the signal's leading arguments as it takes, as Qt does for a
// plain slot, so one guarded wrapper serves `clicked()` and `clicked(bool)` alike.
template <class F, class... Args>
void call_with_signal_arguments(F& step, Args&&... args) {
    auto arguments = std::forward_as_tuple(std::forward<Args>(args)...);
    slot_call_detail::call_leading<sizeof...(Args)>(step, arguments);
}

}  // namespace evrelle
