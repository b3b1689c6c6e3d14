#pragma once

#include <atomic>

namespace qvs {

// A value shared by the main and the communication thread without a lock. Every
// access is a relaxed atomic load or store: no operation needs several values to
// agree, only each one to be read and written whole.
template <typename T>
class Relaxed {
public:
    constexpr Relaxed() noexcept : value_(T{}) {}
    constexpr Relaxed(T v) noexcept : value_(v) {}  // NOLINT: implicit by design
    Relaxed(const Relaxed& other) noexcept : value_(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T v) noexcept {
        store(v);
        return *this;
    }

    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T v) noexcept { value_.store(v, std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }  // NOLINT: implicit by design

private:
    std::atomic<T> value_;
};

static_assert(sizeof(Relaxed<unsigned char>) == 1);
static_assert(sizeof(Relaxed<short>) == 2);

}  // namespace qvs
