#include "VelDBHandlerFlat.Shapes.h"

#include "VelSchemaHandler.h"
#include "text/SameText.h"

#include <algorithm>
#include <span>

namespace vel {

const SchemaTypeList& CImpliedTypes::Of(const CVelSchemaHandler& schema, const Item& item) {
    Follow(schema);
    const auto fits = [&item](const SShape& shape) { return Fits(shape, item); };
    if (const auto found = std::ranges::find_if(m_shapes.rbegin(), m_shapes.rend(), fits); found != m_shapes.rend()) {
        std::rotate(found.base() - 1, found.base(), m_shapes.end());
        return m_shapes.back().Types;
    }

    SShape shape{.Names = {}, .Types = schema.GetItemSchemaTypes(item)};
    item.ForEachName([&shape](StringView name, StringView ns) {
        shape.Names.emplace_back(name);
        shape.Names.emplace_back(ns);
    });
    if (m_shapes.size() == MostKept) m_shapes.erase(m_shapes.begin());
    m_shapes.push_back(std::move(shape));
    return m_shapes.back().Types;
}

bool CImpliedTypes::Fits(const SShape& shape, const Item& item) {
    struct SVisit {
        std::span<const String> Left;
        bool Fits = true;
    } visit{shape.Names};
    // One capture keeps the function object free of an allocation.
    item.ForEachName([&visit](StringView name, StringView ns) {
        visit.Fits =
            visit.Fits && visit.Left.size() >= 2 && SameText(visit.Left[0], name) && SameText(visit.Left[1], ns);
        if (visit.Fits) visit.Left = visit.Left.subspan(2);
    });
    return visit.Fits && visit.Left.empty();
}

void CImpliedTypes::Follow(const CVelSchemaHandler& schema) {
    if (m_schema.HasMoved(schema)) m_shapes.clear();
}

}  // namespace vel
