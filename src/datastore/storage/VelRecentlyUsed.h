// A few things kept for reuse, in the order of their last use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace vel {

// At most `Most`: the one used longest ago makes room for a new one.
template <class T, std::size_t Most>
class CVelRecentlyUsed {
public:
    // The first that `fits`, asked from the one used last on, and counted as used now; null when none fits.
    template <class Fits>
    T* Find(Fits&& fits) {
        for (auto kept = m_kept.rbegin(); kept != m_kept.rend(); ++kept) {
            if (!fits(*kept)) continue;
            std::rotate(kept.base() - 1, kept.base(), m_kept.end());
            return &m_kept.back();
        }
        return nullptr;
    }

    T& Keep(T value) {
        if (m_kept.size() == Most) m_kept.erase(m_kept.begin());
        return m_kept.emplace_back(std::move(value));
    }

    void Clear() { m_kept.clear(); }

private:
    std::vector<T> m_kept;  // The one used last comes last.
};

}  // namespace vel
