#pragma once

#include <vel/Variant.h>
#include <vel/VelItemsLib.h>

#include "ItemText.h"
#include "com/Boundary.h"
#include "com/IDispatchImpl.h"

namespace vel {

// Serves the IDispatch and IVelItemText parts of the interface `I`.
template <class I>
class ItemTextImpl : public IDispatchImpl<I> {
public:
    HRESULT ToTextWithOptions(VARIANT, BSTR* text) override {
        return Answer(text, [&] { return Bstr(WriteText(this, TextLayout::Indented)); });
    }
    HRESULT ToText(BSTR* text) override {
        return Answer(text, [&] { return Bstr(WriteText(this, TextLayout::OneLine)); });
    }
};

}  // namespace vel
