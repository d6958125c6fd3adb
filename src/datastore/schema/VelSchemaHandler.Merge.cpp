// Merging schema XML into the live model.
#include "VelSchemaHandler.h"

#include "KorBufMalloc.h"
#include "KorDatabase.h"
#include "KorErrors.h"
#include "KorGUID.h"
#include "KorResource.h"
#include "KorString.h"
#include "SchemaResources.h"
#include "VelColumnDefault.h"
#include "VelErrors.h"
#include "VelLanguageKeywords.h"
#include "VelSchemaBuilder.h"
#include "os/Locale.h"
#include "os/XmlDom.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace vel {
namespace {

using os::XmlElement;

constexpr std::uint32_t BuiltInSchemaResource = 4;
constexpr std::uint32_t DeleteInfoSchemaResource = 201;

// SQLite joins 64 tables, of which a query that follows links needs a few, and returns 2,000 columns.
constexpr std::size_t MaxHierarchyTables = 60;
constexpr std::size_t MaxHierarchyColumns = 2000;

String LoadSchemaResource(std::uint32_t id) {
    CKorBufMalloc bytes;
    CKorResource::LoadBinaryResource(SchemaResources, id, u"RT_RCDATA", bytes);
    return FromUtf8({reinterpret_cast<const char*>(bytes.GetBuf()), std::size_t(bytes.GetSize())});
}

os::XmlDocument Parse(StringView xml) {
    auto document = os::XmlDocument::Parse(xml);
    if (!document) throw KorError(ErrInvalidSchemaXml);
    return std::move(*document);
}

std::vector<XmlElement> TopLevel(const os::XmlDocument& document, std::string_view name) {
    const XmlElement root = document.Root();
    return root.Is("schema") ? root.Children(name) : std::vector<XmlElement>{};
}

// The children of all children that are named `container`, in document order.
std::vector<XmlElement> Grandchildren(const XmlElement& element, std::string_view container,
                                      std::initializer_list<std::string_view> names) {
    std::vector<XmlElement> found;
    for (const XmlElement& child : element.Children(container)) {
        for (const XmlElement& entry : child.Children()) {
            if (std::ranges::any_of(names, [&](std::string_view name) { return entry.Is(name); }))
                found.push_back(entry);
        }
    }
    return found;
}

String Required(const XmlElement& element, const char* attribute) {
    auto value = element.Attribute(attribute);
    if (!value) throw SchemaXmlError(u"an element lacks a required attribute").With(u"Attribute", FromUtf8(attribute));
    return std::move(*value);
}

bool IsTrue(const XmlElement& element, const char* attribute) {
    return element.Attribute(attribute) == u"true";
}

// The null GUID, which stands for "any", when the element gives none.
GUID DeclaredGuid(const XmlElement& element) {
    return CKorGUID::StringToGUID(element.Attribute("guid").value_or(u""));
}

SProperty ReadProperty(const XmlElement& element) {
    SProperty property;
    property.Name = Required(element, "name");
    property.Namespace = Required(element, "namespace");
    property.Type = ReadPropertyType(Required(element, "type"));

    const auto defaultValue = element.Attribute("default");
    const auto canBeNull = element.Attribute("canbenull");
    property.DefaultValue = defaultValue.value_or(u"");
    // Only "1" admits NULL. Even "true" does not, and stored schemas rely on that.
    property.CanBeNull = canBeNull ? *canBeNull == u"1" : !defaultValue;
    return property;
}

SIndex ReadIndex(const XmlElement& element) {
    SIndex index;
    for (const XmlElement& column : element.Children("property")) {
        index.Properties.push_back(Required(column, "name"));
        index.Collations.push_back(column.Attribute("collate").value_or(u""));
    }
    return index;
}

// The engine keeps such names for tables of its own, which it makes when it needs them.
bool IsEngineName(StringView name) {
    constexpr StringView prefix = u"sqlite_";
    return name.size() >= prefix.size() && os::EqualsAsciiNoCase(name.substr(0, prefix.size()), prefix);
}

// Queries, orderings and item-type strings could not name a type or a property that is called so.
void CheckNotKeyword(StringView name) {
    const auto isName = [&](std::u16string_view keyword) { return os::EqualsAsciiNoCase(keyword, name); };
    if (std::ranges::any_of(LanguageKeywords, isName)) {
        throw KorError(ErrInvalidSchemaName).With(u"Name", name).With(u"Reason", u"a keyword of the query languages");
    }
}

CKorException PropertyXmlError(StringView reason, const SSchemaType& type, const SProperty& property,
                               std::source_location where = std::source_location::current()) {
    return SchemaXmlError(reason, where)
        .With(u"ItemType", type.Name)
        .With(u"PropertyName", property.Name)
        .With(u"PropertyNS", property.Namespace);
}

// A column would keep a default of another kind as a text, and give it back as one.
void CheckDefaultFits(const SSchemaType& type, const SProperty& property) {
    if (property.DefaultValue.empty() || DefaultLiteral(property)) return;
    throw PropertyXmlError(Format(u"the default of %s is no %s", property.Name, WordOf(property.Type)), type, property)
        .With(u"DefaultValue", property.DefaultValue);
}

bool HasAtOrBelow(const SSchemaType& type, const SProperty& property) {
    return std::ranges::any_of(ReachableFrom(type, {&SSchemaType::Children}), [&](const SSchemaType* candidate) {
        return candidate->FindProperty(property.Name, false, property.Namespace) != nullptr;
    });
}

std::size_t CountColumns(const SSchemaType& type) {
    const auto valueColumns = [](const SSchemaType& owner) {
        return owner.Properties.size() - (owner.FindOwnProperty(ITEM_PROPERTY_GUID) ? 1 : 0);
    };
    std::size_t count = 1 + valueColumns(type);  // With the key.
    if (!type.Flattened) return count;
    for (const SSchemaType* owner : type.GetFlattenedOwners()) count += valueColumns(*owner);
    return count + type.PreCalcs.size();
}

// The store fetches an item of unknown type, as it must to delete or restore it, with one SELECT over all the tables of
// its hierarchy. A schema never shrinks, so one that outgrew that statement would put every item out of reach for good.
void CheckFitsOneSelect(const SSchemaType& root) {
    const SchemaTypeList tables = root.GetRelatedTables(true, true);
    if (tables.size() > MaxHierarchyTables) {
        throw SchemaXmlError(u"too many types and aspects in one hierarchy").With(u"ItemType", root.Name);
    }
    std::size_t columns = 0;
    for (const SSchemaType* table : tables) columns += CountColumns(*table);
    if (columns > MaxHierarchyColumns) {
        throw SchemaXmlError(u"too many columns in one hierarchy").With(u"ItemType", root.Name);
    }
}

// Merges "schematype" elements, one after the other.
class TypeMerger {
public:
    // The types of `deleted` are the deleted-items store's, which the live types are passed on to.
    TypeMerger(CVelSchemaBuilder& model, bool core, const CVelSchemaModel& deleted)
        : m_model(model), m_core(core), m_deleted(deleted) {}

    void MergeAll(const os::XmlDocument& document) {
        for (const XmlElement& element : TopLevel(document, "schematype")) {
            Merge(element);
            if (!m_core && m_model.Changed()) CheckHierarchySizes();
        }
    }

private:
    // Coming after each type, this also bounds the depth and the cost of the walks that the next one needs.
    void CheckHierarchySizes() const {
        for (const auto& [name, type] : m_model.Types()) {
            if (type.Root) CheckFitsOneSelect(type);
        }
    }

    void Merge(const XmlElement& element) {
        SSchemaType& type = DeclareType(element);
        m_model.OfferDefaultRoot(type);
        // First, so that a property that the type inherits is not taken for one of its own. As its own, it would make
        // the type claim every item that has the property.
        MergeInheritance(type, element);
        MergeProperties(type, element);
        CVelSchemaBuilder::CheckRootHasGuid(type);
        MergeFlattening(type, element);
        for (const XmlElement& index : element.Children("index")) CVelSchemaBuilder::AddIndex(type, ReadIndex(index));
    }

    SSchemaType& DeclareType(const XmlElement& element) {
        const String name = element.Attribute("name").value_or(u"");
        CVelSchemaHandler::ValidateName(name);
        const GUID guid = DeclaredGuid(element);
        if (SSchemaType* existing = m_model.FindType(name)) {
            if (guid != GUID_NULL && guid != existing->GUID) {
                throw KorError(ErrUndefinedError)
                    .With(u"Reason", u"a type that the schema holds is declared again with another GUID")
                    .With(u"SchemaType", name);
            }
            return *existing;
        }
        CheckNewTypeName(name);
        CheckGuidIsFree(guid, [&](const SSchemaType& other) { return other.GUID == guid && other.Name != name; });
        SSchemaType& type = m_model.AddType(name);
        type.GUID = guid;
        type.Root = IsTrue(element, "root");
        type.CoreType = m_core;
        return type;
    }

    void CheckNewTypeName(const String& name) const {
        if (name.empty()) throw SchemaXmlError(u"Invalid 'name' attribute in element");
        CheckNotKeyword(name);
        if (IsEngineName(name)) {
            throw SchemaXmlError(u"type name is reserved for the tables of the database engine")
                .With(u"ItemType", name);
        }
        // These separate type names where several are stored as one text.
        if (name.find_first_of(u"|.,") != name.npos) {
            throw SchemaXmlError(u"type name holds '|', '.' or ','").With(u"ItemType", name);
        }
        // SQL would give the two one table.
        for (const auto& [otherName, other] : m_model.Types()) {
            if (os::EqualsAsciiNoCase(otherName, name)) {
                throw SchemaXmlError(u"type name differs from an existing one only by case").With(u"ItemType", name);
            }
        }
    }

    void MergeProperties(SSchemaType& type, const XmlElement& element) {
        const bool isAspect = type.IsAspect() || !Grandchildren(element, "inheritance", {"aspectof"}).empty();
        for (const XmlElement& declaration : element.Children("property")) {
            SProperty property = ReadProperty(declaration);
            CVelSchemaHandler::ValidateName(property.Namespace);
            if (isAspect) CheckNotInHierarchy(type, property);
            CheckNotInOtherAspect(type, property);
            if (!m_core) CVelSchemaBuilder::CheckNotCore(type, property);

            property.GUID = DeclaredGuid(declaration);
            const SProperty* existing = type.FindProperty(property.Name, false, property.Namespace);
            if (!existing) {
                CheckNotKeyword(property.Name);
                CheckColumnIsFree(type, property);
                CheckPropertyGuidIsFree(type, property);
                CheckDefaultFits(type, property);
            }
            m_model.MergeProperty(type, std::move(property), existing);
        }
    }

    // Each own property has a column in the type's table, and the engine tells column names apart by more than ASCII
    // case alone. Every type but a root has its key column besides.
    static void CheckColumnIsFree(const SSchemaType& type, const SProperty& property) {
        const auto isTaken = [&](StringView column) { return os::EqualsAsciiNoCase(column, property.Name); };
        if (!type.Root && isTaken(ITEM_PROPERTY_GUID)) {
            throw PropertyXmlError(u"only a root type declares GUID, which the others inherit", type, property);
        }
        if (std::ranges::any_of(type.Properties, isTaken, &SProperty::Name)) {
            throw PropertyXmlError(u"property name differs from another of the type only by case or namespace", type,
                                   property);
        }
    }

    void CheckPropertyGuidIsFree(const SSchemaType& type, const SProperty& property) const {
        const auto isOther = [&](const SSchemaType& owner, const SProperty& other) {
            return owner.Name != type.Name || other.Name != property.Name || other.Namespace != property.Namespace;
        };
        CheckGuidIsFree(property.GUID, [&](const SSchemaType& owner) {
            return std::ranges::any_of(owner.Properties, [&](const SProperty& other) {
                return other.GUID == property.GUID && isOther(owner, other);
            });
        });
    }

    // The schema tables of both stores key their records by GUID, so one that is taken would fail a save; and if only
    // the deleted-items store's, after the live one has saved.
    void CheckGuidIsFree(const GUID& guid, const std::function<bool(const SSchemaType&)>& isTakenIn) const {
        if (guid == GUID_NULL) return;
        const bool taken =
            std::ranges::any_of(m_model.Types(), [&](const auto& entry) { return isTakenIn(entry.second); }) ||
            std::ranges::any_of(m_deleted.Types(), [&](const SSchemaType* type) { return isTakenIn(*type); });
        if (taken) throw SchemaXmlError(u"the GUID is taken").With(u"GUID", CKorGUID::GUIDToString(guid));
    }

    // This check and the next keep every property of an aspect to that aspect alone. The built-in document passes
    // through them whenever the store is opened, so a gap in them would let a client shut itself out for good.
    void CheckNotInHierarchy(const SSchemaType& aspect, const SProperty& property) const {
        for (const auto& [name, root] : m_model.Types()) {
            if (root.Root && &root != &aspect && HasAtOrBelow(root, property)) {
                throw DuplicateError(ErrDuplicatePropertyInAspect, aspect, property, root);
            }
        }
    }

    void CheckNotInOtherAspect(const SSchemaType& type, const SProperty& property) const {
        for (const auto& [name, other] : m_model.Types()) {
            if (other.IsAspect() && &other != &type && other.FindProperty(property.Name, false, property.Namespace)) {
                throw DuplicateError(ErrPropertyDefinedInAspect, type, property, other);
            }
        }
    }

    static CKorException DuplicateError(const KorErrorText& error, const SSchemaType& type, const SProperty& property,
                                        const SSchemaType& previous,
                                        std::source_location where = std::source_location::current()) {
        return KorError(error, where)
            .With(u"PropertyName", property.Name)
            .With(u"PropertyNS", property.Namespace)
            .With(u"ItemType", type.Name)
            .With(u"PreviousDefItemType", previous.Name);
    }

    void MergeInheritance(SSchemaType& type, const XmlElement& element) {
        for (const XmlElement& entry : Grandchildren(element, "inheritance", {"parent", "aspectof"})) {
            SSchemaType& target = InheritanceTarget(type, entry);
            if (entry.Is("parent")) {
                MergeParent(type, target);
            } else {
                m_model.AddAspectTarget(type, target);
            }
            // Such a type would have properties both as an aspect and within a hierarchy.
            if (type.IsAspect() && (type.Root || !type.Parents.empty())) {
                throw SchemaXmlError(u"an aspect can neither have a parent nor be a root").With(u"ItemType", type.Name);
            }
        }
        m_model.AddDefaultParent(type);
    }

    void MergeParent(SSchemaType& type, SSchemaType& parent) {
        const bool isNewAncestor = !Contains(ReachableFrom(type, {&SSchemaType::Parents}), &parent);
        m_model.AddParent(type, parent);
        // The stored items would have no row in its table, and so vanish from their own type for good.
        if (isNewAncestor && type.CoreType && !type.IsAspect() && !m_core) {
            throw KorError(ErrRedefiningCoreSchematype).With(u"ItemType", type.Name).With(u"ParentItem", parent.Name);
        }
    }

    SSchemaType& InheritanceTarget(const SSchemaType& type, const XmlElement& entry) {
        const auto name = entry.Attribute("name");
        if (!name) throw SchemaXmlError(u"Invalid 'name' attribute in element");
        SSchemaType* target = m_model.FindType(*name);
        if (!target) {
            throw KorError(ErrUnknownInheritanceItemType)
                .With(u"ItemType", type.Name)
                .With(u"ParentItem", *name)
                .With(u"InheritanceType", entry.Is("parent") ? SCHEMA_XML_PARENT : SCHEMA_XML_ASPECTOF);
        }
        CVelSchemaBuilder::CheckNotAspect(*target, type);
        return *target;
    }

    void MergeFlattening(SSchemaType& type, const XmlElement& element) {
        const bool flattened = IsTrue(element, "flattened");
        if (flattened) m_model.Flatten(type);
        type.UpdateOnExtend = flattened && IsTrue(element, "updateonextend");

        for (const XmlElement& aspect : element.Children("flattenedaspect")) {
            if (!flattened) throw SchemaXmlError(u"flattened aspects defined for non-flattened type");
            m_model.AddFlattenedAspect(type, aspect.Text());
        }
        for (const XmlElement& preCalc : Grandchildren(element, "precalc", {"property"})) {
            if (!flattened) throw SchemaXmlError(u"precalc properties defined for non-flattened type");
            MergePreCalc(type, preCalc);
        }
    }

    void MergePreCalc(SSchemaType& type, const XmlElement& element) {
        const String name = Required(element, "name");
        const String ns = Required(element, "namespace");
        CVelSchemaHandler::ValidateName(name);
        const bool isNew = std::ranges::find(type.PreCalcs, SPreCalc{name, ns, {}, {}}) == type.PreCalcs.end();
        if (isNew) CheckNotKeyword(name);
        SPreCalc& preCalc = m_model.AddPreCalc(type, name, ns);
        for (const XmlElement& function : element.Children("function")) SetFunction(preCalc, type, function);
    }

    void SetFunction(SPreCalc& preCalc, const SSchemaType& type, const XmlElement& function) {
        const String name = Required(function, "name");
        const std::vector<XmlElement> arguments = function.Children("property");
        if (arguments.empty()) throw SchemaXmlError(u"precalc property function has no argument properties");
        // The name goes into SQL as it is. Some functions, such as "replace", are named like keywords.
        if (!CKorDatabase::IsPlainName(name)) {
            throw SchemaXmlError(u"precalc property function name is no plain identifier").With(u"Name", name);
        }

        preCalc.Properties.clear();
        std::vector<String> columns;
        for (const XmlElement& argument : arguments) {
            const String text = Required(argument, "name");
            // It separates the arguments in the schema tables.
            if (text.find(u'|') != text.npos) throw SchemaXmlError(u"precalc argument holds '|'").With(u"Name", text);
            const auto qualified = SQualifiedName::Parse(text);
            preCalc.Properties.push_back(qualified ? m_model.FindProperty(*qualified) : type.FindProperty(text));
            columns.push_back(CKorDatabase::SQLIdentifier(
                qualified ? FlattenedColumnName(qualified->Type, qualified->Property) : text));
        }
        m_model.SetExpression(preCalc, Format(u"%s(%s)", name, CKorStringHelper::UnTokenizeString(columns, u",")));
    }

    CVelSchemaBuilder& m_model;
    bool m_core;
    const CVelSchemaModel& m_deleted;
};

// A store's schema is passed on to its deleted-items store, which has DeleteInfo besides. A schema that clashed with
// that type, or left no room for it, would keep the store from ever being opened with soft delete.
void CheckRoomForDeleteInfo(const CVelSchemaModel& model) {
    if (!model.FindType(SCHEMA_TYPE_ITEM) || !model.FindType(SCHEMA_TYPE_LINK)) return;
    CVelSchemaBuilder trial(model.CopyTypes());
    TypeMerger(trial, false, CVelSchemaModel()).MergeAll(Parse(CVelSchemaHandler::DeleteInfoSchemaXml()));
}

void AddNostoreNamespaces(std::vector<String>& namespaces, const os::XmlDocument& document) {
    std::unordered_set<String> known(namespaces.begin(), namespaces.end());
    for (const XmlElement& element : TopLevel(document, "nostoresnamespace")) {
        String ns = element.Text();
        if (!ns.empty() && known.insert(ns).second) namespaces.push_back(std::move(ns));
    }
}

}  // namespace

bool CVelSchemaHandler::UpdateSchemaFromXml(StringView xml, bool core) try {
    const os::XmlDocument document = Parse(xml);
    CVelSchemaBuilder model(GetModel().CopyTypes());
    TypeMerger(model, core, GetDeletedModel()).MergeAll(document);
    const bool changed = model.Changed();

    State merged = m_state;
    merged.Live = std::make_shared<CVelSchemaModel>(std::move(model).Finish());
    if (changed && !core) CheckRoomForDeleteInfo(*merged.Live);
    AddNostoreNamespaces(merged.NostoreNamespaces, document);
    m_state = std::move(merged);
    ++m_version;
    return changed;
}
KOR_FRAME

void CVelSchemaHandler::ValidateName(StringView name) try {
    if (!name.empty() && !os::StartsWithLetter(name)) throw KorError(ErrInvalidSchemaName).With(u"Name", name);
}
KOR_FRAME

String CVelSchemaHandler::BuiltInSchemaXml() {
    return LoadSchemaResource(BuiltInSchemaResource);
}

String CVelSchemaHandler::DeleteInfoSchemaXml() {
    return LoadSchemaResource(DeleteInfoSchemaResource);
}

}  // namespace vel
