/*
 * Fills a database with four media items and two albums, turns an item type, a condition and an
 * ordering into one selection, and runs it. Translate parses the three texts in that order,
 * because the later steps need the type name and the aliases found by the earlier ones. Answer
 * runs the selection and flattens the rows, or an error code, into one string that a test can
 * compare. A test steers both through the collation and null-order members, which are read anew on
 * each call.
 */
#pragma once

#include "KorString.h"
#include "StorageFixture.h"
#include "VelFileHandler.h"
#include "VelItemTypeParser.h"
#include "VelItemTypeProcessor.h"
#include "VelOrderingProcessor.h"
#include "VelQueryParser.h"
#include "VelQueryProcessor.h"

#include <algorithm>

namespace vel::test {

// A real database with the items of docs/query-language.md, and the way from the three texts to its answer.
class QueryFixture : public StorageFixture {
protected:
    QueryFixture() {
        beach = AddMedia(u"Image", u"Beach",
                         {{u"Size", 300},
                          {u"Width", 4000},
                          {u"Rating", 5},
                          {u"Protected", true},
                          {u"CaptureDate", Variant::Date(39630.5)}});
        city = AddMedia(u"Image", u"city",
                        {{u"Size", 100},
                         {u"Width", 1600},
                         {u"Rating", 3},
                         {u"Protected", false},
                         {u"CaptureDate", Variant::Date(39478)}});
        // Without Rating and Protected, this item shows how null values are treated. Its Width
        // ties with Beach. The date's fraction is the time of day: 8.5 / 24 is half past eight.
        const Item forest = AddMedia(
            u"Image", u"Forest", {{u"Size", 200}, {u"Width", 4000}, {u"CaptureDate", Variant::Date(39887 + 8.5 / 24)}});
        const Item waves = AddMedia(u"Audio", u"Waves", {{u"Size", 400}, {u"Rating", 4}});

        holiday = Add(NewItem(u"Album", u"Holiday"));
        AddLink(holiday, u"cover", beach);
        AddLink(holiday, u"member", forest);
        AddLink(holiday, u"member", waves);
        const Item work = Add(NewItem(u"Album", u"Work"));
        AddLink(work, u"cover", city);
        // Forest is now a member of both albums, so a query that follows links can meet it twice.
        AddLink(work, u"member", forest);
    }

    Item AddMedia(StringView type, StringView title, std::initializer_list<std::pair<CStr, Variant>> properties) {
        const Item item = NewItem(type, title);
        for (const auto& [name, value] : properties) item.Set(name, KYT_NS, value);
        return Add(item);
    }

    void AddLink(const Item& from, StringView relation, const Item& to) {
        const Item link = NewLink(from, to);
        link.Set(u"Relation", KYT_NS, relation);
        Add(link);
    }

    SItemSelection Translate(const std::string& itemType, const std::string& query, const std::string& ordering = {}) {
        CVelItemTypeProcessor types;
        VelParseItemTypeString(FromUtf8(itemType)).apply(types);
        // A reference into types, which must therefore live until the selection is built.
        const SItemTypeField& field = types.GetField();

        // Both processors share this map. The condition is applied before the ordering, so aliases
        // it enters are there when the ordering is translated.
        AliasMap aliases;
        CVelQueryProcessor conditions(schema, files, field.TypeName, aliases, defaultCollate);
        VelParseCondition(FromUtf8(query)).apply(conditions);
        CVelOrderingProcessor orderings(schema, aliases, defaultCollate, field.TypeName, nullValuesInLast);
        VelParseOrdering(FromUtf8(ordering)).apply(orderings);

        return {.ItemType = field.TypeName,
                .Columns = field.Columns,
                .FunctionColumns = field.Function,
                .WithSubtypes = field.SubTypes,
                .WithAspects = field.SubTypes || field.AllProperties,
                .Distinct = field.Distinct,
                .DistinctForLinks = conditions.UsesLinks(),
                .Joins = JoinsToSQL(conditions.GetJoins()) + JoinsToSQL(orderings.GetJoins()),
                .Where = conditions.GetCondition(),
                .QueryProperties = conditions.GetProperties(),
                .Ordering = orderings.GetOrderingText()};
    }

    // The items' titles, or else the listed columns, between commas and sorted if there is no ordering; or the error.
    std::string Answer(const std::string& itemType, const std::string& query, const std::string& ordering = {}) try {
        SItemSelection selection = Translate(itemType, query, ordering);
        selection.Where = String(CKorStringHelper::Trim(selection.Where));
        const ItemList found = flat.GetItems(schema, selection);

        std::vector<String> rows;
        for (std::size_t index = 0; index < found.Count(); ++index)
            rows.push_back(selection.Columns.empty() ? found.At(index).Text(u"Title", KYT_NS)
                                                     : ValuesText(found.Element(index)));
        // Without an ordering the database promises no row order, so sorting makes the answer
        // repeatable. With one, the order is what is being tested and must stay.
        if (ordering.empty()) std::ranges::sort(rows);
        return ToUtf8(CKorStringHelper::UnTokenizeString(rows, u", "));
    } catch (const CKorException& error) {
        // Errors from parsing and from the database both end here. One without a code reads "error
        // 0".
        return "error " + std::to_string(error.GetErrorCode().value_or(0));
    }

    CVelFileHandler files;
    String defaultCollate;
    bool nullValuesInLast = false;
    Item beach, city, holiday;

private:
    // An element is either a whole item or just a set of properties. If Item::From yields nothing,
    // the element is read through its properties interface instead.
    static String ValuesText(const Variant& element) {
        const Item item = Item::From(element);
        const PropertyBag bag = item ? PropertyBag(item) : PropertyBag(AsObject<IVelItemProperties>(element));
        std::vector<String> values;
        for (const Property& property : bag.Properties()) {
            // Only the name is compared, so a GUID is dropped whatever its namespace.
            if (property.name != u"GUID") values.push_back(bag.Text(property.name, property.ns));
        }
        return CKorStringHelper::UnTokenizeString(values, u" ");
    }
};

}  // namespace vel::test
