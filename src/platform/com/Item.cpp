#include <vel/Item.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <type_traits>

#include "com/BstrLength.h"
#include "com/ComObject.h"

namespace vel {
namespace {

// Lives on the stack of one Visit, so its references need no counting. What the action throws is kept for the caller,
// as a result code would lose all but its text. An action that answers false ends the visit, which the collection
// takes for a failure that this then ignores.
template <class Action>
class PropertyVisitor final : public IVelPropertyVisitor {
public:
    explicit PropertyVisitor(Action action) : m_action(std::move(action)) {}

    HRESULT OnProperty(BSTR name, BSTR ns, const VARIANT* value, VARIANT_BOOL marked, ULONG total) override try {
        if constexpr (std::is_same_v<decltype(m_action(name, ns, *value, true, total)), bool>) {
            m_ended = !m_action(WholeBstr(name), WholeBstr(ns), *value, marked != VARIANT_FALSE, total);
            return m_ended ? E_FAIL : S_OK;
        } else {
            m_action(WholeBstr(name), WholeBstr(ns), *value, marked != VARIANT_FALSE, total);
            return S_OK;
        }
    } catch (...) {
        m_failure = std::current_exception();
        return E_FAIL;
    }

    // Whether it went through all the properties.
    bool Visit(IVelItemProperties& properties) {
        const HRESULT result = properties.Visit(this);
        if (m_failure) std::rethrow_exception(m_failure);
        if (!m_ended) Check(result);
        return !m_ended;
    }

    HRESULT QueryInterface(const IID&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

private:
    Action m_action;
    std::exception_ptr m_failure;
    bool m_ended = false;
};

template <class T>
T ConvertedOrDefault(const Variant& value, T (*convert)(const VARIANT&)) {
    return value.IsNullOrEmpty() ? T{} : convert(value);
}

Variant Position(std::size_t index) {
    return std::int32_t(std::min<std::size_t>(index, std::numeric_limits<std::int32_t>::max()));
}

// A null handle may be tested and assigned; any other use throws.
template <class Interface>
Interface* Held(const ComPtr<Interface>& object) {
    if (!object) [[unlikely]]
        throw ComError(E_POINTER, u"The handle is null: it holds no object.");
    return object.Get();
}

ComPtr<IVelItemProperties> PropertiesOf(IVelItem* item) {
    ComPtr<IVelItemProperties> properties;
    if (item) Check(item->GetProperties(properties.Put()));
    return properties;
}

}  // namespace

bool PropertyBag::Has(CStr name, CStr ns) const {
    VARIANT_BOOL exists = VARIANT_FALSE;
    Check(Held(m_properties)->Exists(name.c_str(), ns.c_str(), &exists));
    return exists != VARIANT_FALSE;
}

Variant PropertyBag::Value(CStr name, CStr ns) const {
    Variant value;
    Check(Held(m_properties)->GetValue(name.c_str(), ns.c_str(), &value));
    return value;
}

String PropertyBag::Text(CStr name, CStr ns) const {
    return ConvertedOrDefault(Value(name, ns), AsText);
}

std::int64_t PropertyBag::Int(CStr name, CStr ns) const {
    return ConvertedOrDefault(Value(name, ns), AsInt64);
}

double PropertyBag::Real(CStr name, CStr ns) const {
    return ConvertedOrDefault(Value(name, ns), AsDouble);
}

DATE PropertyBag::Date(CStr name, CStr ns) const {
    return ConvertedOrDefault(Value(name, ns), AsDate);
}

bool PropertyBag::Bool(CStr name, CStr ns) const {
    return ConvertedOrDefault(Value(name, ns), AsBool);
}

void PropertyBag::Set(CStr name, CStr ns, const Variant& value) const {
    Check(Held(m_properties)->SetValue(name.c_str(), ns.c_str(), value));
}

void PropertyBag::Fill(CStr name, CStr ns, const Variant& value) const {
    Check(Query<IVelItemFill>(Held(m_properties))->SetValue(value, name.c_str(), ns.c_str()));
}

void PropertyBag::Remove(CStr name, CStr ns) const {
    Check(Held(m_properties)->Remove(name.c_str(), ns.c_str()));
}

bool PropertyBag::IsMarked(CStr name, CStr ns) const {
    VARIANT_BOOL marked = VARIANT_FALSE;
    Check(Held(m_properties)->HasUpdateMark(name.c_str(), ns.c_str(), &marked));
    return marked != VARIANT_FALSE;
}

void PropertyBag::SetMark(CStr name, CStr ns, bool marked) const {
    Check(Held(m_properties)->SetUpdateMark(name.c_str(), ns.c_str(), ToVariantBool(marked)));
}

void PropertyBag::SetMarks(bool marked) const {
    Check(Held(m_properties)->SetUpdateMarks(ToVariantBool(marked)));
}

std::size_t PropertyBag::Count() const {
    LONG count = 0;
    Check(Held(m_properties)->GetCount(&count));
    return std::size_t(count);
}

std::vector<Property> PropertyBag::Properties() const {
    std::vector<Property> properties;
    PropertyVisitor visitor([&](StringView name, StringView ns, const VARIANT& value, bool marked, ULONG total) {
        properties.reserve(total);
        properties.push_back({String(name), String(ns), Variant(value), marked});
    });
    visitor.Visit(*Held(m_properties));
    return properties;
}

void PropertyBag::ForEachProperty(
    const std::function<void(StringView name, StringView ns, const VARIANT& value, bool marked)>& action) const {
    PropertyVisitor visitor([&](StringView name, StringView ns, const VARIANT& value, bool marked, ULONG) {
        action(name, ns, value, marked);
    });
    visitor.Visit(*Held(m_properties));
}

void PropertyBag::ForEachName(const std::function<void(StringView name, StringView ns)>& action) const {
    PropertyVisitor visitor([&](StringView name, StringView ns, const VARIANT&, bool, ULONG) { action(name, ns); });
    visitor.Visit(*Held(m_properties));
}

bool PropertyBag::AnyName(const std::function<bool(StringView name, StringView ns)>& test) const {
    PropertyVisitor visitor(
        [&](StringView name, StringView ns, const VARIANT&, bool, ULONG) { return !test(name, ns); });
    return !visitor.Visit(*Held(m_properties));
}

PropertyBag PropertyBag::From(const VARIANT& value) {
    if (const ComPtr<IVelItem> item = AsObject<IVelItem>(value)) return PropertyBag(PropertiesOf(item.Get()));
    return PropertyBag(AsObject<IVelItemProperties>(value));
}

Item::Item(ComPtr<IVelItem> item) : PropertyBag(PropertiesOf(item.Get())), m_item(std::move(item)) {}

Item Item::Create(StringView schemaType) {
    Item item(CreateInstance<IVelItem>(CLSID_VelItem));
    if (!schemaType.empty()) item.SetSchemaType(schemaType);
    return item;
}

Item Item::From(IUnknown* object) {
    return Item(Query<IVelItem>(object));
}

Item Item::From(const VARIANT& value) {
    return Item(AsObject<IVelItem>(value));
}

String Item::Guid() const {
    Bstr guid;
    Check(Held(m_item)->GetGUID(guid.Put()));
    return guid.Text();
}

String Item::SchemaType() const {
    Bstr schemaType;
    Check(Held(m_item)->GetSchemaType(schemaType.Put()));
    return schemaType.Text();
}

void Item::SetGuid(StringView guid) const {
    Check(Held(m_item)->SetGUID(Bstr(guid).Get()));
}

void Item::SetSchemaType(StringView schemaType) const {
    Check(Held(m_item)->SetSchemaType(Bstr(schemaType).Get()));
}

Item Item::Duplicate() const {
    ComPtr<IVelItem> copy;
    Check(Held(m_item)->Duplicate(Variant::Missing(), copy.Put()));
    return Item(std::move(copy));
}

String Item::ToText() const {
    Bstr text;
    Check(Held(m_item)->ToText(text.Put()));
    return text.Text();
}

void Item::FromText(StringView text) const {
    Check(Held(m_item)->FromText(Bstr(text).Get()));
}

ItemList ItemList::Create() {
    return ItemList(CreateInstance<IVelEnum>(CLSID_VelEnum));
}

ItemList ItemList::From(IUnknown* object) {
    return ItemList(Query<IVelEnum>(object));
}

std::size_t ItemList::Count() const {
    LONG count = 0;
    Check(Held(m_list)->GetCount(&count));
    return std::size_t(count);
}

Variant ItemList::Element(std::size_t index) const {
    Variant element;
    Check(Held(m_list)->GetItem(Position(index), &element));
    return element;
}

Item ItemList::At(std::size_t index) const {
    return Item::From(Element(index));
}

std::vector<Item> ItemList::Items() const {
    std::vector<Item> items(Count());
    for (std::size_t index = 0; index < items.size(); ++index) items[index] = At(index);
    return items;
}

std::vector<PropertyBag> ItemList::Rows() const {
    std::vector<PropertyBag> rows(Count());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        rows[index] = PropertyBag::From(Element(index));
        if (!rows[index])
            throw ComError(DISP_E_TYPEMISMATCH,
                           Format(u"Element %d of the collection holds no properties.", std::int32_t(index)));
    }
    return rows;
}

void ItemList::Add(const Item& item) const {
    AddElement(item.Raw());
}

void ItemList::AddElement(const Variant& element) const {
    Check(Held(m_list)->Add(element, Variant::Missing()));
}

void ItemList::Append(const ItemList& other) const {
    Check(Held(m_list)->Append(other.Raw()));
}

Item ItemList::Find(CStr name, CStr ns, const Variant& value) const {
    ComPtr<IVelItem> item;
    Check(Held(m_list)->Find(value, name.c_str(), ns.c_str(), item.Put()));
    return Item(std::move(item));
}

}  // namespace vel
