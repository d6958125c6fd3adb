#pragma once

#include "KorDBField.h"
#include "VelSchemaModel.h"

#include <vel/Item.h>

#include <vector>

namespace vel {

class CKorCOMClassFactory;

// What one column of a result stands for.
struct SResultColumn {
    enum class Role { Value, Key, Skipped };

    Role Use = Role::Value;
    const SSchemaType* Table = nullptr;
    String Name{};
    CStr Namespace = nullptr;  // Lies in the model.
    bool IsBool = false;
    bool IsDate = false;
    ULONG Key = 0;  // Of the items component. Many columns are NULL throughout, so it is fetched at the first value.
};

// Turns the rows of one result into objects of the items component. It works out once what the columns mean.
class CResultReader {
public:
    // With `withDerived` clear, the inherited and pre-calculated columns of flattened tables are left out. The model
    // must outlive the reader.
    CResultReader(const CVelSchemaModel& model, CKorCOMClassFactory& factory, KorDBRow firstRow, bool withDerived);

    // Whether the row has the columns that the reader was made for. A kept statement that the engine has compiled anew
    // for the tables that another connection has changed has more.
    bool Fits(KorDBRow row) const { return row.size() == m_columns.size(); }

    ComPtr<IVelItem> ReadItem(KorDBRow row, CStr schemaType);
    // The values without the item's identity.
    ComPtr<IVelItemProperties> ReadProperties(KorDBRow row);
    // The tables in which the item has a row, separated by commas.
    String ReadSchemaTypes(KorDBRow row) const;

private:
    // Fills m_values, which then refer to the row and to m_blobs.
    void ReadValues(KorDBRow row);
    void AddValue(SResultColumn& column, const SKorDBField& field);

    ComPtr<IVelPropertyKeys> m_keys;
    std::vector<SResultColumn> m_columns;
    std::vector<VelRowValue> m_values;
    std::vector<Variant> m_blobs;
};

}  // namespace vel
