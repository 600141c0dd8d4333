// A value written by the host's user-interface thread and read by its audio
// thread: a whole-value store with no ordering and no lock.
#pragma once

#include <atomic>

template <typename T>
class Relaxed {
public:
    Relaxed(T initial = T()) : value_(initial) {}
    Relaxed(const Relaxed& other) : value_(other.load()) {}
    Relaxed& operator=(const Relaxed& other)
    {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T v)
    {
        store(v);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T v) { value_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

using RelaxedFloat = Relaxed<float>;
