// The input is the text form of an item, a collection or a property collection; and also a value to be written in it.
#include "Fuzz.h"

#include <vel/Item.h>

namespace vel::test {
namespace {

template <class Object>
String TextOf(Object* object) {
    Bstr text;
    Check(object->ToText(text.Put()));
    return text.Text();
}

// `object` and `other` are two objects of one kind.
template <class Object>
void CheckRoundTrip(StringView text, Object* object, Object* other) {
    // Taken before the parse, to show whether a refused text left traces. The object should
    // therefore hold something at the start: if it were empty, a parser that clears it before
    // failing would go unnoticed.
    const String before = TextOf(object);
    if (const auto failure = FailureOf([&] { Check(object->FromText(Bstr(text).Get())); })) {
        Require(failure->Result() == E_INVALIDARG, "a bad text is an invalid argument", failure->Description());
        return RequireEqual(TextOf(object), before, "a refused text changes nothing");
    }

    // The accepted input may be spelled differently from what the object writes, so later
    // comparisons are with this text and not with the input.
    const String written = TextOf(object);
    Bstr indented;
    Check(object->ToTextWithOptions(Variant::Missing(), indented.Put()));
    for (const String& form : {written, indented.Text(), FromUtf8(ToUtf8(written))}) {
        // The same object reads all three forms in turn, so FromText must also replace what the
        // last one left.
        Check(other->FromText(Bstr(form).Get()));
        RequireEqual(TextOf(other), written, "what was written reads back the same");
    }
}

Item ItemWithValue(StringView text) {
    Item item = Item::Create(u"Image");
    item.Set(u"Title", u"urn:x", text);
    return item;
}

// Here the input is a value, not a document: whatever characters it holds must come back as that
// one value and not be read as structure.
void CheckCarried(StringView text) {
    const Item received = Item::Create();
    received.FromText(FromUtf8(ToUtf8(ItemWithValue(text).ToText())));
    Require(received.Count() == 1, "a value cannot add properties");
    RequireEqual(received.Text(u"Title", u"urn:x"), text, "a value arrives as it was sent");
}

}  // namespace

void FuzzText(StringView text) {
    const Item item = ItemWithValue(u"before");
    // The temporary item lives until the call returns, which keeps its raw pointer valid.
    CheckRoundTrip(text, item.Raw(), Item::Create().Raw());
    RequireEqual(item.Duplicate().ToText(), item.ToText(), "a duplicate has the same text");
    // Starts from whatever the first check left in the item: the parsed content, or the original
    // value if the text was refused.
    CheckRoundTrip(text, item.RawProperties(), Item::Create().RawProperties());

    const ItemList list = ItemList::Create();
    list.Add(ItemWithValue(u"before"));
    CheckRoundTrip(text, list.Raw(), ItemList::Create().Raw());

    CheckCarried(text);
}

}  // namespace vel::test
