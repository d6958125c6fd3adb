// Typed handles to the objects of the items component.
//
// A handle is a counted reference: its copies name the same object, and a const handle still lets you change that
// object. The objects may be used from any thread, and from several at once. Arguments are borrowed for the call, and
// results are the caller's own. A call that fails throws ComError. A null handle may be tested and assigned; any other
// use of it throws ComError with E_POINTER.
#pragma once

#include <vel/ComPtr.h>
#include <vel/Text.h>
#include <vel/Variant.h>
#include <vel/VelItemsLib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vel {

// A copy of one entry of a property collection.
struct Property {
    String name;
    String ns;
    Variant value;
    bool marked = false;  // Set since the item was fetched. An update writes only marked properties.
};

// Values by name and namespace.
class VEL_API PropertyBag {
public:
    PropertyBag() = default;
    explicit PropertyBag(ComPtr<IVelItemProperties> properties) : m_properties(std::move(properties)) {}

    // The properties of an item, or the collection itself; a null handle when the value is neither.
    static PropertyBag From(const VARIANT& value);

    explicit operator bool() const { return bool(m_properties); }
    IVelItemProperties* RawProperties() const { return m_properties.Get(); }

    bool Has(CStr name, CStr ns) const;
    // VT_EMPTY when the property is absent.
    Variant Value(CStr name, CStr ns) const;

    // The value converted. An absent, empty or null property gives the empty text, zero or false.
    String Text(CStr name, CStr ns) const;
    std::int64_t Int(CStr name, CStr ns) const;
    double Real(CStr name, CStr ns) const;
    DATE Date(CStr name, CStr ns) const;
    bool Bool(CStr name, CStr ns) const;

    // Creates or replaces the property, and marks it.
    void Set(CStr name, CStr ns, const Variant& value) const;
    // The same without the mark, for a value that is being loaded.
    void Fill(CStr name, CStr ns, const Variant& value) const;
    // Does nothing when the property is absent.
    void Remove(CStr name, CStr ns) const;

    bool IsMarked(CStr name, CStr ns) const;
    void SetMark(CStr name, CStr ns, bool marked) const;
    void SetMarks(bool marked) const;

    std::size_t Count() const;
    // All entries, in their order.
    std::vector<Property> Properties() const;
    // The same without copying anything. `action` runs under the collection's lock, and must not use this object; what
    // it throws comes out of the call unchanged, and ends the visit.
    void ForEachProperty(
        const std::function<void(StringView name, StringView ns, const VARIANT& value, bool marked)>& action) const;
    void ForEachName(const std::function<void(StringView name, StringView ns)>& action) const;
    // Whether `test` holds for a property's name; the visit ends at the first for which it does.
    bool AnyName(const std::function<bool(StringView name, StringView ns)>& test) const;

private:
    ComPtr<IVelItemProperties> m_properties;
};

// A property collection with a GUID and a schema type.
class VEL_API Item : public PropertyBag {
public:
    Item() = default;
    explicit Item(ComPtr<IVelItem> item);

    static Item Create(StringView schemaType = {});
    // A null handle when the object or value is no item.
    static Item From(IUnknown* object);
    static Item From(const VARIANT& value);

    IVelItem* Raw() const { return m_item.Get(); }

    // Both are empty when unset.
    String Guid() const;
    String SchemaType() const;
    void SetGuid(StringView guid) const;
    void SetSchemaType(StringView schemaType) const;

    // A separate item with the same GUID, schema type, properties and marks.
    Item Duplicate() const;

    String ToText() const;
    void FromText(StringView text) const;

private:
    ComPtr<IVelItem> m_item;
};

// An ordered collection, usually of items.
class VEL_API ItemList {
public:
    ItemList() = default;
    explicit ItemList(ComPtr<IVelEnum> list) : m_list(std::move(list)) {}

    static ItemList Create();
    // A null handle when the object is no collection.
    static ItemList From(IUnknown* object);

    explicit operator bool() const { return bool(m_list); }
    IVelEnum* Raw() const { return m_list.Get(); }

    std::size_t Count() const;
    // VT_EMPTY past the end.
    Variant Element(std::size_t index) const;
    // A null handle past the end, and for an element that is no item.
    Item At(std::size_t index) const;
    // At() of every element. The rows of `distinct`, of a function such as `count(...)` and of `group by` are bare
    // property collections, no items: they come as null handles here, and are read with Rows().
    std::vector<Item> Items() const;
    // The properties of every element, item or bare collection, in their order. Throws ComError (DISP_E_TYPEMISMATCH)
    // when an element has none.
    std::vector<PropertyBag> Rows() const;

    void Add(const Item& item) const;
    void AddElement(const Variant& element) const;
    void Append(const ItemList& other) const;

    // The first item whose property has the value, or a null handle. The name "GUID" finds an item by its GUID.
    Item Find(CStr name, CStr ns, const Variant& value) const;

private:
    ComPtr<IVelEnum> m_list;
};

}  // namespace vel
