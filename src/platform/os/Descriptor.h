#pragma once

#include <unistd.h>

#include <utility>

namespace vel::os {

// Owns a file descriptor; a negative number is none.
class Descriptor {
public:
    explicit Descriptor(int number = -1) : m_number(number) {}
    Descriptor(Descriptor&& other) noexcept : m_number(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_number, other.m_number);
        return *this;
    }
    ~Descriptor() {
        if (m_number >= 0) close(m_number);
    }

    int Get() const { return m_number; }
    [[nodiscard]] int Release() { return std::exchange(m_number, -1); }

private:
    int m_number;
};

}  // namespace vel::os
