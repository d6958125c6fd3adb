/*
 * Tells caches when the schema's model or version has changed, by comparing both with the pair
 * last seen.
 */
#include "VelSchemaFollower.h"

#include "VelSchemaHandler.h"

namespace vel {

bool CVelSchemaFollower::HasMoved(const CVelSchemaHandler& schema) {
    if (m_model && schema.ShareModel() == m_model && schema.Version() == m_version) return false;
    m_model = schema.ShareModel();
    m_version = schema.Version();
    return true;
}

}  // namespace vel
