#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "ItemText.h"
#include "VelEnum.h"
#include "VelItem.h"
#include "VelItemProperties.h"
#include "com/TypedValue.h"

namespace vel {
namespace {

class TextReader {
public:
    explicit TextReader(StringView text) : m_text(text) {}

    // The whole text, as the word `kind` and what `body` reads.
    template <class Result>
    Result Document(StringView kind, Result (TextReader::*body)()) {
        Expect(kind);
        Result result = (this->*body)();
        SkipSpace();
        if (m_position != m_text.size()) Fail(u"the end");
        return result;
    }

    ItemContent ItemBody() { return {.schemaType = Quoted(), .guid = Quoted(), .properties = Table()}; }

    PropertyTable Table() {
        PropertyTable table;
        Block([&] {
            const String name = Quoted();
            const String ns = Quoted();
            const bool marked = Accept(u"*");
            table.Set({PropertyName(CStr(name), CStr(ns)), Value(), marked});
        });
        return table;
    }

    std::vector<Variant> List() {
        std::vector<Variant> elements;
        Block([&] { elements.push_back(Value()); });
        return elements;
    }

private:
    Variant Value() {
        if (++m_depth > MaxTextDepth) Fail(u"less nesting");
        Variant value = Accept(u"array") ? Array(Type()) : Content(Type());
        --m_depth;
        return value;
    }

    VARTYPE Type() {
        const auto known = std::ranges::find(TypeWords, Word(), &TypeWord::word);
        if (known == TypeWords.end()) Fail(u"a type");
        return known->type;
    }

    Variant Content(VARTYPE type) {
        if (type == VT_VARIANT) Fail(u"another type");
        Variant value;
        if (type != VT_EMPTY && type != VT_NULL) WithTypedValue(type, &value.raw, [this](auto& to) { this->Read(to); });
        value.vt = type;
        return value;
    }

    Variant Array(VARTYPE type) {
        if (type == VT_EMPTY || type == VT_NULL) Fail(u"another type");
        Variant value;
        if (!Accept(u"none")) {
            LONG lowerBound = 0;
            Read(lowerBound);
            value.parray = type == VT_UI1 ? Bytes(lowerBound) : Elements(type, lowerBound);
        }
        value.vt = VT_ARRAY | type;
        return value;
    }

    SAFEARRAY* Elements(VARTYPE type, LONG lowerBound) {
        std::vector<Variant> elements;
        Block([&] { elements.push_back(type == VT_VARIANT ? Value() : Content(type)); });

        SAFEARRAY* array = NewArray(type, lowerBound, elements.size());
        auto next = elements.begin();
        ForEachElement(*array, [&](void* place) {
            const VARIANT element = next++->Detach();
            std::memcpy(place, type == VT_VARIANT ? static_cast<const void*>(&element) : element.raw,
                        array->cbElements);
        });
        return array;
    }

    SAFEARRAY* Bytes(LONG lowerBound) {
        std::vector<std::uint8_t> bytes;
        for (Expect(u"\""); !AcceptCharacter(u'"');) bytes.push_back(std::uint8_t(Hex(2)));
        SAFEARRAY* array = NewArray(VT_UI1, lowerBound, bytes.size());
        std::ranges::copy(bytes, static_cast<std::uint8_t*>(array->pvData));
        return array;
    }

    static SAFEARRAY* NewArray(VARTYPE type, LONG lowerBound, std::size_t count) {
        SAFEARRAY* array = SafeArrayCreateVector(type, lowerBound, ULONG(count));
        return array ? array : throw std::bad_alloc();
    }

    ComPtr<IDispatch> Object() {
        if (Accept(u"item")) return MakeObject<CVelItem>(ItemBody());
        if (Accept(u"properties")) return MakeObject<CVelEnumProperty>(Table());
        if (Accept(u"list")) return MakeObject<CVelEnum>(List());
        Expect(u"none");
        return {};
    }

    template <class T>
    void Read(T& content) {
        if constexpr (std::is_same_v<T, BSTR>)
            content = Bstr(Quoted()).Detach();
        else if constexpr (std::is_same_v<T, IUnknown*> || std::is_same_v<T, IDispatch*>)
            content = Object().Detach();
        else if constexpr (std::is_arithmetic_v<T>)
            content = Parse<T>(Word());
    }

    template <class Number, class... Base>
    Number Parse(StringView word, Base... base) {
        const std::string digits = ToUtf8(word);
        Number number{};
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, base...);
        if (error != std::errc() || end != digits.data() + digits.size()) Fail(u"a number that fits");
        return number;
    }

    unsigned Hex(std::size_t digits) {
        if (m_text.size() - m_position < digits) Fail(u"hexadecimal digits");
        const auto number = Parse<unsigned>(m_text.substr(m_position, digits), 16);
        m_position += digits;
        return number;
    }

    String Quoted() {
        String text;
        for (Expect(u"\""); !AcceptCharacter(u'"');) text += Character();
        return text;
    }

    char16_t Character() {
        if (m_position == m_text.size()) Fail(u"a closing quote");
        if (!AcceptCharacter(u'\\')) return m_text[m_position++];
        if (AcceptCharacter(u'u')) return char16_t(Hex(4));
        if (!AcceptCharacter(u'"') && !AcceptCharacter(u'\\')) Fail(u"an escape");
        return m_text[m_position - 1];
    }

    template <class Line>
    void Block(Line&& line) {
        for (Expect(u"{"); !Accept(u"}"); Expect(u";")) line();
    }

    // A mark, or a run of other characters up to the next mark or space.
    StringView Word() {
        SkipSpace();
        const StringView rest = m_text.substr(m_position);
        const StringView word = rest.substr(0, std::max<std::size_t>(rest.find_first_of(u" \t\r\n{};*\""), 1));
        m_position += word.size();
        return word;
    }

    bool Accept(StringView word) {
        const std::size_t start = m_position;
        if (Word() == word) return true;
        m_position = start;
        return false;
    }

    void Expect(StringView word) {
        if (!Accept(word)) Fail(word);
    }

    bool AcceptCharacter(char16_t c) {
        const bool found = m_position < m_text.size() && m_text[m_position] == c;
        m_position += found;
        return found;
    }

    void SkipSpace() { m_position = std::min(m_text.find_first_not_of(u" \t\r\n", m_position), m_text.size()); }

    [[noreturn]] void Fail(StringView expected) const {
        throw ComError(E_INVALIDARG,
                       Format(u"Malformed item text near position %d: expected %s.", m_position, expected));
    }

    StringView m_text;
    std::size_t m_position = 0;
    int m_depth = 0;
};

}  // namespace

ItemContent ReadItemText(StringView text) {
    return TextReader(text).Document(u"item", &TextReader::ItemBody);
}

PropertyTable ReadPropertiesText(StringView text) {
    return TextReader(text).Document(u"properties", &TextReader::Table);
}

std::vector<Variant> ReadListText(StringView text) {
    return TextReader(text).Document(u"list", &TextReader::List);
}

}  // namespace vel
