/*
 * Builds up a schema model in a map of types that point at one another, and refuses additions that
 * break the schema's rules. Callers fetch or add types by name, then link them and merge
 * properties into them through the references they got. Those links are plain pointers to map
 * entries, so entries must stay in place while types are added and when Finish moves the map out.
 * What the schema tables keep sets m_changed when it is really new; the flag is never cleared.
 */
#include "VelSchemaBuilder.h"

#include "VelErrors.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>

namespace vel {
namespace {

bool Agree(const SProperty& existing, const SProperty& declared) {
    // Not symmetrical: an existing property without a default agrees with any declared one, but an
    // existing "5" conflicts with a declaration that gives none.
    return (existing.DefaultValue.empty() || existing.DefaultValue == declared.DefaultValue) &&
           existing.CanBeNull == declared.CanBeNull && existing.Type == declared.Type;
}

CKorException PropertyError(const KorErrorText& error, const SSchemaType& type, const SProperty& property,
                            std::source_location where = std::source_location::current()) {
    return KorError(error, where)
        .With(u"ItemType", type.Name)
        .With(u"PropertyName", property.Name)
        .With(u"PropertyNS", property.Namespace);
}

}  // namespace

std::optional<SQualifiedName> SQualifiedName::Parse(StringView text) {
    const std::size_t dot = text.find(u'.');
    // "A.B.C" gives "A" and "B.C", and "A." gives an empty property. Both parts are views into
    // `text`, which must outlive them.
    if (dot == 0 || dot == text.npos) return std::nullopt;
    return SQualifiedName{text.substr(0, dot), text.substr(dot + 1)};
}

// FindType reads m_types here, so m_types must stay declared before m_defaultRoot in the class.
CVelSchemaBuilder::CVelSchemaBuilder(SchemaTypeMap types)
    : m_types(std::move(types)), m_defaultRoot(FindType(SCHEMA_TYPE_ITEM)) {}

SSchemaType* CVelSchemaBuilder::FindType(StringView name) {
    const auto found = m_types.find(name);
    return found == m_types.end() ? nullptr : &found->second;
}

SSchemaType& CVelSchemaBuilder::GetType(StringView name) {
    if (SSchemaType* type = FindType(name)) return *type;
    throw UnknownTypeError(name);
}

SSchemaType& CVelSchemaBuilder::AddType(StringView name) {
    const auto [entry, added] = m_types.try_emplace(String(name));
    entry->second.Name = name;
    m_changed |= added;
    return entry->second;
}

void CVelSchemaBuilder::Link(SSchemaType& type, SchemaRelation upwards, SSchemaType& target, SchemaRelation downwards) {
    if (Contains(type.*upwards, &target)) return;
    // Walks up from the target over parents and aspect targets alike, since a cycle may mix the
    // two. If B already inherits from A, making B a parent of A finds A above B and fails. The
    // check comes before both insertions, so a refused link leaves neither side changed.
    if (Contains(ReachableFrom(target, {&SSchemaType::Parents, &SSchemaType::AspectOf}), &type)) {
        throw SchemaXmlError(u"inheritance cycle").With(u"ItemType", type.Name);
    }
    (type.*upwards).push_back(&target);
    (target.*downwards).push_back(&type);
    m_changed = true;
}

void CVelSchemaBuilder::AddParent(SSchemaType& type, SSchemaType& parent) {
    Link(type, &SSchemaType::Parents, parent, &SSchemaType::Children);
}

void CVelSchemaBuilder::AddAspectTarget(SSchemaType& aspect, SSchemaType& target) {
    Link(aspect, &SSchemaType::AspectOf, target, &SSchemaType::Aspects);
}

void CVelSchemaBuilder::OfferDefaultRoot(SSchemaType& type) {
    if (!m_defaultRoot && type.Root) m_defaultRoot = &type;
}

void CVelSchemaBuilder::AddDefaultParent(SSchemaType& type) {
    // Judges by the links made so far, so a type's parents and aspect targets must be added before
    // this call.
    if (type.Root || !type.Parents.empty() || type.IsAspect()) return;
    if (!m_defaultRoot) throw SchemaXmlError(u"no root type to inherit from").With(u"ItemType", type.Name);
    AddParent(type, *m_defaultRoot);
}

void CVelSchemaBuilder::Flatten(SSchemaType& type) {
    m_changed |= !type.Flattened;
    type.Flattened = true;
}

void CVelSchemaBuilder::AddFlattenedAspect(SSchemaType& type, StringView aspectName) {
    const SSchemaType* aspect = FindType(aspectName);
    if (!aspect) throw SchemaXmlError(u"flattened aspects not defined in schema");
    // AppendOnce runs whatever m_changed holds, because `|=` does not short-circuit.
    m_changed |= AppendOnce(type.FlattenedAspects, aspect);
}

// The reference points into the type's vector: adding another entry to the same type may move it,
// so use it before the next call.
SPreCalc& CVelSchemaBuilder::AddPreCalc(SSchemaType& type, const String& name, const String& ns) {
    SPreCalc declared{name, ns, {}, {}};
    const auto existing = std::ranges::find(type.PreCalcs, declared);
    if (existing != type.PreCalcs.end()) return *existing;
    m_changed = true;
    return type.PreCalcs.emplace_back(std::move(declared));
}

void CVelSchemaBuilder::SetExpression(SPreCalc& preCalc, const String& expression) {
    m_changed |= preCalc.SQLExpression != expression;
    preCalc.SQLExpression = expression;
}

void CVelSchemaBuilder::AddIndex(SSchemaType& type, const SIndex& index) {
    // Leaves m_changed alone: indexes are not in the schema tables, and LoadSchemaFromDB carries
    // them over from the live model.
    if (!type.HasIndex(index)) type.Indexes.push_back(index);
}

void CVelSchemaBuilder::MergeProperty(SSchemaType& type, SProperty property, const SProperty* existing) {
    // The caller does the lookup. With null the property is appended without a search for one of
    // the same name; with an agreeing one the type stays as it is, and a newly declared default is
    // dropped.
    if (existing) {
        if (!Agree(*existing, property)) throw PropertyError(ErrPropertyDefinitionConflict, type, property);
        return;
    }
    // Records which type declared the property. IndexColumn later compares this with the type part
    // of a qualified name.
    property.ItemType = type.Name;
    type.Properties.push_back(std::move(property));
    m_changed = true;
}

void CVelSchemaBuilder::CheckNotCore(const SSchemaType& type, const SProperty& property) {
    if (type.CoreType) throw PropertyError(ErrRedefiningCoreSchematype, type, property);
}

void CVelSchemaBuilder::CheckRootHasGuid(const SSchemaType& type) {
    // Looks at the properties merged so far, so it belongs after them.
    if (type.Root && !type.FindProperty(ITEM_PROPERTY_GUID)) {
        throw KorError(ErrNoGUIDForRootSchematype).With(u"ItemType", type.Name);
    }
}

void CVelSchemaBuilder::CheckNotAspect(const SSchemaType& target, const SSchemaType& heir) {
    if (target.IsAspect()) throw KorError(ErrInheritFromAspect).With(u"ItemType", heir.Name);
}

}  // namespace vel
