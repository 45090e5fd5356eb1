#pragma once
// A lazily run sequence of values made by a coroutine: each `next` runs the body up to its next
// `co_yield`, so a long job can be advanced in slices from a timer.
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace evrelle::publishing {

template <typename T>
class Generator {
public:
    struct promise_type {
        std::optional<T> value;
        std::exception_ptr error;
        Generator get_return_object() { return Generator{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(T item) {
            value = std::move(item);
            return {};
        }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Generator() = default;
    Generator(Generator&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Generator& operator=(Generator&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    ~Generator() {
        if (handle_) handle_.destroy();
    }

    // Runs to the next value: true with a value, false once the body has ended. What the body
    // throws is thrown here, and the sequence is then over.
    bool next() {
        if (!handle_ || handle_.done()) return false;
        handle_.promise().value.reset();
        handle_.resume();
        if (handle_.promise().error) {
            std::exception_ptr error = std::exchange(handle_.promise().error, {});
            std::rethrow_exception(error);
        }
        return !handle_.done();
    }
    const T& value() const { return *handle_.promise().value; }
    bool done() const { return !handle_ || handle_.done(); }

private:
    explicit Generator(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

}  // namespace evrelle::publishing
