#pragma once

#include "VelSchemaModel.h"

#include <optional>

namespace vel {

// "Type.Property", in its two parts.
struct SQualifiedName {
    StringView Type;
    StringView Property;

    // Splits at the first ".". Nothing when there is none, or when the text begins with it.
    static std::optional<SQualifiedName> Parse(StringView text);
};

// A schema model in the making. It holds the rules that every way of adding to a schema shares, and notes whether
// anything was added that the schema tables keep. After a failure it is of no further use.
class CVelSchemaBuilder {
public:
    CVelSchemaBuilder() = default;
    explicit CVelSchemaBuilder(SchemaTypeMap types);
    CVelSchemaBuilder(const CVelSchemaBuilder&) = delete;
    CVelSchemaBuilder& operator=(const CVelSchemaBuilder&) = delete;

    SchemaTypeMap Finish() && { return std::move(m_types); }
    bool Changed() const { return m_changed; }

    const SchemaTypeMap& Types() const { return m_types; }
    // Null for an unknown name.
    SSchemaType* FindType(StringView name);
    // Fails for an unknown name.
    SSchemaType& GetType(StringView name);
    // The property, its own or inherited, of a type that must exist. Null when the type has no such property.
    const SProperty* FindProperty(const SQualifiedName& name) { return GetType(name.Type).FindProperty(name.Property); }

    // Each of these adds only what is not there yet.
    SSchemaType& AddType(StringView name);
    void AddParent(SSchemaType& type, SSchemaType& parent);
    void AddAspectTarget(SSchemaType& aspect, SSchemaType& target);
    // Puts a type that has no place in the hierarchy below the default root.
    void AddDefaultParent(SSchemaType& type);
    void Flatten(SSchemaType& type);
    void AddFlattenedAspect(SSchemaType& type, StringView aspectName);
    SPreCalc& AddPreCalc(SSchemaType& type, const String& name, const String& ns);
    static void AddIndex(SSchemaType& type, const SIndex& index);

    // The default root is "Item", if the builder started with that; otherwise the first root that is offered.
    void OfferDefaultRoot(SSchemaType& type);
    void SetExpression(SPreCalc& preCalc, const String& expression);
    // Appends the property, unless the type has it already as `existing`: then the two must agree.
    void MergeProperty(SSchemaType& type, SProperty property, const SProperty* existing);

    // A client may not declare properties of a core type.
    static void CheckNotCore(const SSchemaType& type, const SProperty& property);
    static void CheckRootHasGuid(const SSchemaType& type);
    static void CheckNotAspect(const SSchemaType& target, const SSchemaType& heir);

private:
    void Link(SSchemaType& type, SchemaRelation upwards, SSchemaType& target, SchemaRelation downwards);

    SchemaTypeMap m_types;
    SSchemaType* m_defaultRoot = nullptr;
    bool m_changed = false;
};

}  // namespace vel
