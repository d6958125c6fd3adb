#pragma once

#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>

#include <map>
#include <vector>

namespace vel {

// What a media file holds, as properties of the built-in schema.
struct Metadata {
    enum class Condition { Corrupt, NoSound, Good };

    Condition condition = Condition::Corrupt;
    std::vector<Property> properties;
    // The properties, all in KYT_NS, that can be written to this file without harm to the rest of it.
    std::vector<const char16_t*> writable;

    void Add(StringView name, Variant value, StringView ns = KYT_NS);
    // These leave out what says nothing: a blank text, a number that is not positive, a date that cannot be.
    void AddText(StringView name, StringView text);
    void AddCount(StringView name, std::int32_t count);
    void AddAmount(StringView name, double amount);
    // From up to six numbers, the year first, with anything between them.
    void AddDate(StringView name, std::string_view text);

    // As text; empty when the property is absent.
    String Text(StringView name) const;
    // Null when it is absent.
    const Variant* Value(StringView name) const;
};

// New values by property name, as text. An empty one removes the property from the file.
using TextChanges = std::map<StringView, String>;

// Up to the first zero and without surrounding white space, since devices pad their fields with both.
StringView Unpadded(StringView text);

// Each byte a character.
String FromLatin1(std::string_view bytes);
bool IsLatin1(StringView text);
// A character that Latin-1 lacks becomes "?".
std::string ToLatin1(StringView text);

// For the fields that name no encoding. In practice they hold UTF-8, and from older programs Latin-1.
String FromUtf8OrLatin1(const std::string& bytes);

}  // namespace vel
