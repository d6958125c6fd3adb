#include "VelItemTypeParser.h"

#include "ParseText.h"
#include "VelErrors.h"

namespace vel {

VelItemTypeDef::Node VelParseItemTypeString(StringView text) try {
    return syntax::ParseText<VelItemTypeDef::Language>(text,
                                                       {ErrCodeItemTypeLexer, ErrCodeItemTypeParser, u"ItemType"});
}
KOR_FRAME

}  // namespace vel
