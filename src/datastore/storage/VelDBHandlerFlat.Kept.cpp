#include "VelDBHandlerFlat.Kept.h"

#include <algorithm>
#include <tuple>

namespace vel {
namespace {

// All that the text of a selection's SELECT depends on.
auto SelectedPart(const SItemSelection& selection) {
    return std::tie(selection.ItemType, selection.Columns, selection.FunctionColumns, selection.WithSubtypes,
                    selection.WithAspects, selection.Distinct, selection.DistinctForLinks, selection.Joins,
                    selection.QueryProperties);
}

SItemSelection WithoutConditionAndOrder(SItemSelection selection) {
    selection.Where.clear();
    selection.Ordering.clear();
    return selection;
}

}  // namespace

CResultReader& CKeptSelects::SKept::ReaderFor(const CVelSchemaModel& model, CKorCOMClassFactory& factory,
                                              KorDBRow firstRow) {
    if (!Reader || !Reader->Fits(firstRow)) {
        Reader.emplace(model, factory, firstRow, true);
    }
    return *Reader;
}

CKeptSelects::SKept& CKeptSelects::Find(const std::shared_ptr<const CVelSchemaModel>& model,
                                        const SItemSelection& selection, const std::function<String()>& write) {
    if (m_model != model) {
        m_kept.clear();
        m_model = model;
    }
    const auto found = std::ranges::find_if(
        m_kept, [&](const SKept& kept) { return SelectedPart(kept.Selection) == SelectedPart(selection); });
    if (found != m_kept.end()) {
        std::rotate(found, found + 1, m_kept.end());
        return m_kept.back();
    }
    String text = write();
    if (m_kept.size() == MostKept) m_kept.erase(m_kept.begin());
    return m_kept.emplace_back(WithoutConditionAndOrder(selection), std::move(text));
}

}  // namespace vel
