#pragma once

#include <vel/Text.h>

#include <utility>

namespace vel {

// Owns a fresh folder that only this user can enter, and removes it with all that it holds.
class CKorTempFolder {
public:
    // Owns none.
    CKorTempFolder() = default;
    static CKorTempFolder Create();

    CKorTempFolder(CKorTempFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    CKorTempFolder& operator=(CKorTempFolder&& other) noexcept {
        m_path.swap(other.m_path);
        return *this;
    }
    ~CKorTempFolder();

    const String& Path() const { return m_path; }

private:
    String m_path;
};

}  // namespace vel
