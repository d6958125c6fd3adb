#include "VelQueryParser.h"

#include "ParseText.h"
#include "VelErrors.h"

namespace vel {

VelQueryLang::Node VelParseQuery(StringView text) try {
    return syntax::ParseText<VelQueryLang::Language>(text, {ErrCodeQueryLexer, ErrCodeQueryParser, u"Query"});
}
KOR_FRAME

}  // namespace vel
