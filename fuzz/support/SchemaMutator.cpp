/*
 * Edits schema XML by plain text search, without parsing it, so the result may be malformed. The
 * input is copied into a string, a random stretch of it is picked as a view, and the stretch is
 * replaced, filled or emptied through that view. The copy goes back to the buffer only when an
 * edit was made and fits. Otherwise libFuzzer's own mutation works on the buffer, which is still
 * unchanged.
 */
#include "SchemaMutator.h"

#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(char* bytes, std::size_t size, std::size_t capacity);

namespace vel::test {
namespace {

// clang-format off
constexpr std::string_view Values[]{
    "Item", "Link", "File", "MediaItem", "Image", "Album", "GeoCoordinates", "RestoredItem", "DeleteHistory",
    "DeleteInfo", "GUID", "Title", "Mood", "Year", "OriginalGUID", "Item.Title", "Item_Title", "MediaItem.Width",
    "rowid", "select", "sqlite_master", "json_each", "a b", "a'b", "a&quot;b", "a%sb", "\xC3\x85", "", "true", "1", "-2.5e3",
    "string", "int", "float", "bool", "date", "guid", "blob", "max", "count", "abs", "LocaleAware_NoCase",
    "http://metadata.vantrel.example/Kyt", "http://example.com/ns", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"};
constexpr std::string_view Attributes[]{
    R"(root="true")", R"(flattened="true")", R"(updateonextend="true")", R"(canbenull="0")", R"(default="1")",
    R"(guid="{6F9619FF-8B86-D011-B42D-00C04FC964FF}")"};
// clang-format on
constexpr std::string_view Elements[]{R"(<schematype name="A"></schematype>)",
                                      R"(<property name="P" namespace="urn:a" type="int"/>)",
                                      R"(<inheritance><parent name="Image"/></inheritance>)",
                                      R"(<inheritance><aspectof name="Item"/></inheritance>)",
                                      R"(<index><property name="P" collate="BINARY"/></index>)",
                                      R"(<flattenedaspect>GeoCoordinates</flattenedaspect>)",
                                      R"(<precalc><property name="C" namespace="urn:a">)"
                                      R"(<function name="abs"><property name="P"/></function></property></precalc>)"};

class Mutator {
public:
    Mutator(std::string xml, unsigned seed) : m_xml(std::move(xml)), m_random(seed) {}

    // False when it leaves the change to libFuzzer.
    bool Mutate() {
        // Draws 8 and 9 go to libFuzzer, as does a draw that finds no stretch to edit.
        switch (m_random() % 10) {
            case 0:
            case 1: return Replace(AnyValue(), Pick(Values));
            case 2:
            case 3: return Replace(AnyValue(), AnyValue());
            // The trailing space keeps the new attribute apart from the next: name="A" type="int"
            // can become name="A" root="true" type="int".
            case 4: return Replace(After("\" "), std::string(Pick(Attributes)) + " ");
            case 5: return Replace(After(">"), Pick(Elements));
            case 6: return Replace(After(">"), AnyLine());
            case 7: return Replace(AnyLine(), "");
            default: return false;
        }
    }

    const std::string& Xml() const { return m_xml; }

private:
    template <class Choices>
    std::string_view Pick(const Choices& choices) {
        // An empty list must not reach the modulo, which would divide by zero. The null view it
        // gives instead makes Replace refuse.
        return std::empty(choices) ? std::string_view() : choices[m_random() % std::size(choices)];
    }

    // Any stretch of the XML from behind `opening` up to `closing`; a null view when there is none.
    std::string_view Between(std::string_view opening, std::string_view closing) {
        std::vector<std::string_view> stretches;
        for (auto at = m_xml.find(opening); at != m_xml.npos; at = m_xml.find(opening, at + 1)) {
            // The view points into m_xml, so it holds only until the next Replace.
            const std::string_view rest = std::string_view(m_xml).substr(at + opening.size());
            // Without a closing text the stretch runs to the end of the XML. An empty `closing`
            // matches at once and gives an empty stretch with a non-null address, which is a place
            // to insert.
            stretches.push_back(rest.substr(0, rest.find(closing)));
        }
        return Pick(stretches);
    }
    std::string_view AnyValue() { return Between("=\"", "\""); }
    // The first line is never picked, as no line break precedes it.
    std::string_view AnyLine() { return Between("\n", "\n"); }
    std::string_view After(std::string_view opening) { return Between(opening, ""); }

    bool Replace(std::string_view stretch, std::string_view replacement) {
        // Tests the address, not the length, because an empty stretch is a valid place to insert.
        if (!stretch.data()) return false;
        // The replacement may itself be a view into m_xml, so it is copied before the string
        // changes.
        m_xml.replace(stretch.data() - m_xml.data(), stretch.size(), std::string(replacement));
        return true;
    }

    std::string m_xml;
    std::mt19937 m_random;
};

}  // namespace

std::size_t MutateSchemaXml(std::span<char> buffer, std::size_t size, unsigned seed) {
    Mutator mutator({buffer.data(), size}, seed);
    if (!mutator.Mutate() || mutator.Xml().size() > buffer.size())
        return LLVMFuzzerMutate(buffer.data(), size, buffer.size());
    // The size check above ensures that the whole text is copied, so the count returned is the new
    // size.
    return mutator.Xml().copy(buffer.data(), buffer.size());
}

}  // namespace vel::test
