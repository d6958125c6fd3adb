// What the fetches that ran last have worked out about what they select.
#pragma once

#include "VelDBHandlerFlat.Result.h"
#include "VelDBHandlerFlat.h"
#include "VelRecentlyUsed.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vel {

// The selections that were fetched last, each with the text of its SELECT and, once a fetch has had a row, the reader
// of its rows: a fetch that selects the same again works out neither anew. They belong to one model, and a fetch under
// another drops them.
class CKeptSelects {
public:
    struct SKept {
        SItemSelection Selection;  // Without its condition and its order.
        String Text;               // The SELECT up to, and without, its WHERE.
        String ByGuid{};           // The whole SELECT of one item, its GUID a parameter, once a fetch has needed it.
        std::optional<CResultReader> Reader{};

        // The reader, with the derived columns, made from the first row unless the one kept fits it. `model` is the one
        // that the selection was kept for.
        CResultReader& ReaderFor(const CVelSchemaModel& model, CKorCOMClassFactory& factory, KorDBRow firstRow);
    };

    // The entry of the selection; a new one gets the text that `write` gives. Good until the next call.
    SKept& Find(const std::shared_ptr<const CVelSchemaModel>& model, const SItemSelection& selection,
                const std::function<String()>& write);

private:
    std::shared_ptr<const CVelSchemaModel> m_model;  // Kept alive, so that no later model can take its address.
    CVelRecentlyUsed<SKept, 16> m_kept;
};

}  // namespace vel
