#include "VelDBHandlerFlat.Kept.h"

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
        m_kept.Clear();
        m_model = model;
    }
    const auto same = [&](const SKept& kept) { return SelectedPart(kept.Selection) == SelectedPart(selection); };
    if (SKept* found = m_kept.Find(same)) return *found;
    String text = write();
    return m_kept.Keep({WithoutConditionAndOrder(selection), std::move(text)});
}

}  // namespace vel
