// Fetches that differ only in the texts that their queries compare with share one plan.
#pragma once

#include "VelDBHandlerFlat.h"
#include "VelItemTypeProcessor.h"
#include "VelSchemaModel.h"

#include <vel/Text.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vel {

// How a fetch reads the store.
struct SFetchPlan {
    SItemTypeField Field;
    SItemSelection Selection{};  // Of a type that has tables; its Where holds the query's texts as SQL literals.
};

// All that the plan of a fetch depends on, besides the model and its query.
struct SFetchContext {
    String ItemType;
    String Ordering;
    String Collation;
    bool RecordSchemaTypes = false;
    bool NullValuesInLast = false;
    bool DistinctForLinks = true;

    bool operator==(const SFetchContext&) const = default;
};

// The plans of the fetches that ran last, each for all the queries that differ from its own only in their texts in
// double quotes, GUIDs included. A plan is worked out from the query with a marker in place of each text, and kept when
// its condition holds every marker as an SQL literal of its own and nothing else holds any: each fetch then puts its
// texts in the markers' places, and parses nothing. A query whose plan could depend on its texts otherwise, such as
// one whose texts the store would turn into relative paths, must not come here. The plans belong to one model, and a
// fetch under another drops them.
class CVelKeptQueries {
public:
    using WorkOut = std::function<SFetchPlan(StringView query)>;

    SFetchPlan Plan(const std::shared_ptr<const CVelSchemaModel>& model, const SFetchContext& context, StringView query,
                    const WorkOut& workOut);
    // Lets the model and the plans go.
    void Clear() {
        m_kept.clear();
        m_model.reset();
    }

private:
    // Of an SQL literal in the plan's condition: the index of the query's text that it takes, or none for a literal
    // of the plan's own.
    struct SLiteral {
        std::optional<std::size_t> Text{};
        bool IsGuid = false;  // The text is a GUID token's, which the condition holds in lower case.
        String Constant{};
    };
    struct SKept {
        SFetchContext Context;
        String Query;     // With each string literal emptied.
        SFetchPlan Plan;  // With a "?" in the condition for each of the literals.
        std::vector<SLiteral> Literals;
    };
    // More texts than this make a query that is seldom run again.
    static constexpr std::size_t MostTexts = 64;
    static constexpr std::size_t MostKept = 16;  // The one used longest ago makes room.

    static std::optional<SKept> Generalise(SFetchPlan plan, std::size_t texts);
    static SFetchPlan Filled(const SKept& kept, const std::vector<String>& texts);

    std::shared_ptr<const CVelSchemaModel> m_model;  // Kept alive, so that no later model can take its address.
    std::vector<SKept> m_kept;                       // The one used last comes last.
};

}  // namespace vel
