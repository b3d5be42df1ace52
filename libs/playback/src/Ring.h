#pragma once
// A first-in first-out queue on a ring of slots. Unlike std::deque it allocates only when it
// grows past its largest size so far, so steady traffic allocates nothing.
#include <cstddef>
#include <vector>

namespace kvc::playback::detail {

template <typename T> class Ring {
public:
    explicit Ring(size_t capacity = 64) : m_slots(capacity < 2 ? 2 : capacity) {}

    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    T& front() { return m_slots[m_head]; }
    // The i-th oldest element.
    T& operator[](size_t i) { return m_slots[(m_head + i) % m_slots.size()]; }

    void push_back(const T& value) {
        if (m_size == m_slots.size()) {
            Grow();
        }
        m_slots[(m_head + m_size) % m_slots.size()] = value;
        ++m_size;
    }

    void pop_front() {
        m_head = (m_head + 1) % m_slots.size();
        --m_size;
    }

    void clear() {
        m_head = 0;
        m_size = 0;
    }

    template <typename F> void ForEach(F&& f) {
        for (size_t i = 0; i < m_size; ++i) {
            f((*this)[i]);
        }
    }

private:
    void Grow() {
        std::vector<T> bigger(m_slots.size() * 2);
        for (size_t i = 0; i < m_size; ++i) {
            bigger[i] = (*this)[i];
        }
        m_slots.swap(bigger);
        m_head = 0;
    }

    std::vector<T> m_slots;
    size_t m_head = 0;
    size_t m_size = 0;
};

} // namespace kvc::playback::detail
