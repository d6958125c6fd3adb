/*
 * Implements COM enumerators over an immutable vector. Enumerate moves the elements into shared
 * ownership and starts the first enumerator at position 0; Clone adds others with the same vector
 * and a position of their own. Next and Skip both advance through Take, which claims a range under
 * the lock, so concurrent callers get separate elements.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "com/ComObject.h"
#include "os/ThreadLock.h"

namespace vel {

// An enumerator `I` over fixed elements, which its clones share. `HandOut` makes of an element what the caller of Next
// will own.
template <class I, class Element, auto HandOut>
class Enumerator : public CComObjectRootEx<I> {
public:
    using Elements = std::shared_ptr<const std::vector<Element>>;
    using Result = decltype(HandOut(std::declval<const Element&>()));

    Enumerator(Elements elements, std::size_t position) : m_elements(std::move(elements)), m_position(position) {}

    HRESULT Next(ULONG count, Result* results, ULONG* fetched) override try {
        ULONG unreported;
        ULONG& given = fetched ? *fetched : unreported;  // After a failure, too, it says what the caller now owns.
        given = 0;
        if (!results) return E_POINTER;
        for (const Element& element : Take(count)) {
            results[given] = HandOut(element);
            // Counted only once HandOut has succeeded, so a throw leaves the count at the results
            // already filled.
            ++given;
        }
        return given == count ? S_OK : S_FALSE;
    } catch (...) {
        return CaughtResult();
    }

    HRESULT Skip(ULONG count) override { return Take(count).size() == count ? S_OK : S_FALSE; }

    HRESULT Reset() override {
        const os::ThreadLockHolder hold(m_lock);
        m_position = 0;
        return S_OK;
    }

    HRESULT Clone(I** copy) override try {
        if (!copy) return E_POINTER;
        // Held so that the position copied is not one that another thread is changing.
        const os::ThreadLockHolder hold(m_lock);
        *copy = MakeObject<Enumerator>(m_elements, m_position).Detach();
        return S_OK;
    } catch (...) {
        return CaughtResult();
    }

private:
    // The span outlives the lock because the vector is const and m_elements keeps it alive.
    std::span<const Element> Take(std::size_t count) {
        const os::ThreadLockHolder hold(m_lock);
        // With 5 elements and position 3, a request for 4 takes 2 and moves to 5; the next takes
        // none. The position never passes the size, so the subtraction cannot wrap.
        const auto taken = std::span(*m_elements).subspan(m_position, std::min(count, m_elements->size() - m_position));
        m_position += taken.size();
        return taken;
    }

    const Elements m_elements;
    os::ThreadLock m_lock;
    std::size_t m_position VEL_GUARDED_BY(m_lock);
};

// Answers a request for an enumerator.
template <auto HandOut, class Element, class I>
HRESULT Enumerate(std::vector<Element> elements, I** result) {
    if (!result) return E_POINTER;
    // Running out of memory here throws, so callers need a catch of their own.
    const auto shared = std::make_shared<const std::vector<Element>>(std::move(elements));
    *result = MakeObject<Enumerator<I, Element, HandOut>>(shared, 0).Detach();
    return S_OK;
}

}  // namespace vel
