// What the flat handler's caches need to know of the schema: whether it has changed since they were filled.
#pragma once

#include "VelRecentlyUsed.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace vel {

class CVelSchemaHandler;
class CVelSchemaModel;

class CVelSchemaFollower {
public:
    // True on the first call, and whenever the live model or its version differs from the last call's.
    bool HasMoved(const CVelSchemaHandler& schema);

private:
    std::shared_ptr<const CVelSchemaModel> m_model;  // Kept alive, so that no later model can take its address.
    std::uint64_t m_version = 0;
};

// The few things worked out last under one model and one version of the schema: a change of either drops them all.
template <class T, std::size_t Most>
class CVelSchemaCache {
public:
    // As CVelRecentlyUsed::Find, of those kept under the schema as it is now.
    template <class Fits>
    T* Find(const CVelSchemaHandler& schema, Fits&& fits) {
        Follow(schema);
        return m_kept.Find(std::forward<Fits>(fits));
    }

    T& Keep(const CVelSchemaHandler& schema, T value) {
        Follow(schema);
        return m_kept.Keep(std::move(value));
    }

private:
    void Follow(const CVelSchemaHandler& schema) {
        if (m_schema.HasMoved(schema)) m_kept.Clear();
    }

    CVelSchemaFollower m_schema;
    CVelRecentlyUsed<T, Most> m_kept;
};

}  // namespace vel
