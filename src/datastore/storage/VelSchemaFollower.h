// What a cache of the flat handler's needs to know of the schema: whether it has changed since the cache was filled.
#pragma once

#include <cstdint>
#include <memory>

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

}  // namespace vel
