// Telling a client why the database refused an item.
#include "VelDBHandlerFlat.h"

#include "KorErrors.h"
#include "VelDBHandlerFlat.Columns.h"
#include "VelDBHandlerFlat.Grid.h"
#include "VelErrors.h"
#include "VelSchemaHandler.h"

#include <algorithm>

namespace vel {

namespace {

// The roots of the types of those properties that just one type defines.
SchemaTypeList RootsOfUniqueProperties(const CVelSchemaHandler& schema, std::span<const Property> properties) {
    SchemaTypeList roots;
    for (const Property& property : properties) {
        const SchemaTypeList& types = schema.GetItemtypesForProperty(property.name, property.ns);
        if (types.size() != 1) continue;
        if (const SSchemaType* root = types.front()->GetRootType()) AppendOnce(roots, root);
    }
    return roots;
}

// The one type that defines the property or, of several, the first below the root. Null when there is none.
const SSchemaType* DefiningType(const CVelSchemaHandler& schema, const Property& property, const SSchemaType* root) {
    const SchemaTypeList& types = schema.GetItemtypesForProperty(property.name, property.ns);
    if (types.size() == 1) return types.front();
    const auto type = std::ranges::find(types, root, &SSchemaType::GetRootType);
    return type == types.end() ? nullptr : *type;
}

const SProperty* FindMissingProperty(const SSchemaType& type, const Item& item) {
    for (const SProperty& property : type.Properties) {
        const bool mandatory = !property.CanBeNull && property.DefaultValue.empty() && property.Name != KeyColumn;
        if (mandatory && item.Value(property.Name, property.Namespace).IsNullOrEmpty()) return &property;
    }
    return nullptr;
}

}  // namespace

CKorException CVelDBHandlerFlat::StudySQLiteLogicError(const CVelSchemaHandler& schema, const Item& item,
                                                       const SchemaTypeList& tables) try {
    const std::vector<Property> properties = item.Properties();
    const SchemaTypeList roots = RootsOfUniqueProperties(schema, properties);
    if (roots.size() > 1) return KorError({ErrUndefinedError.code, u"unique schematypes from different root types"});

    SchemaTypeList types = tables;
    for (const Property& property : properties) {
        const SSchemaType* type = roots.empty() ? nullptr : DefiningType(schema, property, roots.front());
        if (!type) continue;
        AppendOnce(types, type);

        // A value that the add converts for its column is not what the database refused.
        const SProperty& definition = *type->FindOwnProperty(property.name, property.ns);
        if (!ColumnTakes(definition, property.value)) return TypeMismatch(definition, property.value);
    }

    for (const SSchemaType* type : types) {
        if (const SProperty* missing = FindMissingProperty(*type, item)) {
            return KorError(ErrMissingNotNullProperty)
                .With(u"Property", missing->Name)
                .With(u"PropertyNS", missing->Namespace)
                .With(u"Item", item.ToText());
        }
    }
    return {};
}
KOR_FRAME

}  // namespace vel
