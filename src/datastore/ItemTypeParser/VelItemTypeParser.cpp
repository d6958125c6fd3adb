/*
 * Applies the shared parser template to the item-type grammar, supplying the error codes and value
 * name for failures.
 */
#include "VelItemTypeParser.h"

#include "KorDatabaseErrors.h"
#include "ParseText.h"
#include "VelErrors.h"

namespace vel {

VelItemTypeDef::Node VelParseItemTypeString(StringView text) try {
    return syntax::ParseText<VelItemTypeDef::Language>(
        text, {ErrCodeItemTypeLexer, ErrCodeItemTypeParser, u"ItemType", ErrHalfSurrogate});
}
KOR_FRAME

}  // namespace vel
