#include <vel/Item.h>

#include <algorithm>
#include <charconv>

#include "ItemText.h"
#include "com/TypedValue.h"

namespace vel {
namespace {

// Works on copies that it takes through the objects' interfaces, so it holds no lock while it descends.
class TextWriter {
public:
    explicit TextWriter(TextLayout layout) : m_layout(layout) {}

    String Take() { return std::move(m_text); }

    void Write(IUnknown* object) {
        if (const Item item = Item::From(object)) {
            Word(u"item");
            Quoted(item.SchemaType());
            Quoted(item.Guid());
            Table(item);
        } else if (const PropertyBag properties{Query<IVelItemProperties>(object)}) {
            Word(u"properties");
            Table(properties);
        } else if (const ItemList list = ItemList::From(object)) {
            Word(u"list");
            List(list);
        } else {
            Word(u"none");
        }
    }

private:
    void Write(IDispatch* object) { Write(static_cast<IUnknown*>(object)); }
    void Write(BSTR text) { Quoted(BstrView(text)); }

    template <class Number>
    requires std::is_arithmetic_v<Number>
    void Write(Number number) {
        char digits[32];
        Word(String(digits, std::to_chars(digits, std::end(digits), number).ptr));
    }

    void Write(VARIANT value) {
        if (++m_depth > MaxTextDepth) throw ComError(E_INVALIDARG, u"The item is nested too deeply, or holds itself.");
        if (value.vt & VT_ARRAY) Word(u"array");
        Type(value.vt & ~VT_ARRAY);
        if (value.vt != VT_EMPTY && value.vt != VT_NULL) Content(value.vt, &value.raw);
        --m_depth;
    }

    void Write(SAFEARRAY* array) {
        if (!array) return Word(u"none");
        VARTYPE type = VT_EMPTY;
        Check(SafeArrayGetVartype(array, &type));
        Write(array->rgsabound[0].lLbound);
        if (type == VT_UI1) return Bytes(*array);

        Open();
        ForEachElement(*array, [&](void* element) { Line([&] { Content(type, element); }); });
        Close();
    }

    void Content(VARTYPE type, void* place) {
        WithTypedValue(type, place, [this](auto content) { this->Write(content); });
    }

    void Type(VARTYPE type) {
        const auto known = std::ranges::find(TypeWords, type, &TypeWord::type);
        if (known == TypeWords.end()) throw ComError(DISP_E_BADVARTYPE);
        Word(known->word);
    }

    void Table(const PropertyBag& properties) {
        Open();
        for (const Property& property : properties.Properties())
            Line([&] {
                Quoted(property.name);
                Quoted(property.ns);
                if (property.marked) Word(u"*");
                Write(property.value);
            });
        Close();
    }

    void List(const ItemList& list) {
        Open();
        for (std::size_t index = 0, count = list.Count(); index < count; ++index)
            Line([&] { Write(list.Element(index)); });
        Close();
    }

    void Bytes(const SAFEARRAY& array) {
        Word(u"\"");
        ForEachElement(array, [&](const std::byte* element) { Hex(unsigned(*element), 2); });
        m_text += u'"';
    }

    void Quoted(StringView text) {
        Word(u"\"");
        for (const char16_t c : text) {
            // Surrogates are escaped so that even a lone one survives a conversion to UTF-8.
            if (c < u' ' || (c >= 0xD800 && c <= 0xDFFF)) {
                m_text += u"\\u";
                Hex(c, 4);
                continue;
            }
            if (c == u'"' || c == u'\\') m_text += u'\\';
            m_text += c;
        }
        m_text += u'"';
    }

    void Hex(unsigned number, int digits) {
        while (digits-- > 0) m_text += u"0123456789abcdef"[(number >> (4 * digits)) & 0xF];
    }

    void Word(StringView word) {
        if (!m_text.empty() && m_text.back() != u' ' && m_text.back() != u'\n') m_text += u' ';
        m_text += word;
    }

    void Open() {
        Word(u"{");
        ++m_indent;
    }

    template <class Body>
    void Line(Body&& body) {
        Break();
        body();
        m_text += u';';
    }

    void Close() {
        --m_indent;
        Break();
        Word(u"}");
    }

    void Break() {
        if (m_layout == TextLayout::Indented) m_text.append(1, u'\n').append(2 * m_indent, u' ');
    }

    TextLayout m_layout;
    String m_text;
    int m_depth = 0;
    std::size_t m_indent = 0;
};

}  // namespace

String WriteText(IUnknown* object, TextLayout layout) {
    TextWriter writer(layout);
    writer.Write(object);
    return writer.Take();
}

}  // namespace vel
