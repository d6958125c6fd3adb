// What the flat handler keeps of the shapes of the items that it updates.
#pragma once

#include "VelSchemaFollower.h"
#include "VelSchemaRecords.h"

#include <vel/Item.h>
#include <vel/Text.h>

#include <cstddef>
#include <vector>

namespace vel {

class CVelSchemaHandler;

// The types that items' properties imply, for the last few shapes of item. Under one version of the schema the names
// and namespaces of an item's properties, in their order, alone decide its types, whatever the values.
class CImpliedTypes {
public:
    // The types of the live model that the item's properties imply.
    const SchemaTypeList& Of(const CVelSchemaHandler& schema, const Item& item);

private:
    struct SShape {
        std::vector<String> Names;  // Each name followed by its namespace.
        SchemaTypeList Types;
    };
    static constexpr std::size_t MostKept = 8;  // The one used longest ago makes room.

    static bool Fits(const SShape& shape, const Item& item);
    void Follow(const CVelSchemaHandler& schema);

    CVelSchemaFollower m_schema;
    std::vector<SShape> m_shapes;  // The one used last comes last.
};

}  // namespace vel
