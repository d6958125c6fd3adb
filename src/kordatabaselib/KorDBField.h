// Column values and result rows.
#pragma once

#include "KorBufMalloc.h"

#include <vel/Text.h>

#include <cstdint>
#include <limits>
#include <span>

namespace vel {

// A result row never holds a TIMESTAMP or a BOOL: they come back as DOUBLE and LONG.
enum KorDBType : std::int32_t {
    KORDBTYPE_NULL = 0,  // The type of every NULL in a result row.
    KORDBTYPE_STRING = 1,
    KORDBTYPE_LONG = 2,
    KORDBTYPE_TIMESTAMP = 3,
    KORDBTYPE_DOUBLE = 4,
    KORDBTYPE_BOOL = 5,
    KORDBTYPE_BLOB = 6,
};

// What stands for NULL in the conversions of CKorDatabase. For text it is the empty text.
inline constexpr std::int64_t KORDB_NULL_LONG = std::numeric_limits<std::int32_t>::min();
inline constexpr DATE KORDB_NULL_TIMESTAMP = 0.0;
inline constexpr double KORDB_NULL_DOUBLE = std::numeric_limits<double>::infinity();
inline constexpr VARIANT_BOOL KORDB_NULL_BOOL = VARIANT_BOOL(0xF000);

// One column value, read or to be written. Only the payload of its type counts, and none when it is NULL: in a result
// row the others keep whatever earlier rows left there.
struct SKorDBField {
    String Name{};
    KorDBType Type = KORDBTYPE_NULL;
    bool IsNull = false;
    String StringValue{};
    std::int64_t LongValue = 0;  // Of a LONG, and of a BOOL as 1 or 0.
    double DoubleValue = 0;      // Of a DOUBLE and of a TIMESTAMP.
    CKorBufMalloc BlobValue{};
};

using KorDBFields = std::span<const SKorDBField>;

// A view of a statement's current row, valid until that statement steps again or is released.
//
//     while (const KorDBRow row = database.Step(statement)) ...
struct KorDBRow : KorDBFields {
    using KorDBFields::KorDBFields;
    // False when there are no more rows.
    explicit operator bool() const { return !empty(); }
};

}  // namespace vel
