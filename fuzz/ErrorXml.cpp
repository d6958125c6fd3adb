// The input is error XML from a sibling or a client, and also a text that error XML has to carry.
#include "ErrorXmlReaders.h"
#include "Fuzz.h"
#include "KorErrors.h"
#include "StoreClient.h"

namespace vel::test {
namespace {

CKorException Read(StringView xml) {
    return CKorException(ComError(VEL_E_ERRORXML, String(xml)));
}

// What the store writes, a standard XML parser reads.
String Written(const CKorException& error) {
    const String xml = error.ToXML();
    Require(StandardErrorXmlOutline(xml).has_value(), "any XML parser reads what the store writes", xml);
    return xml;
}

void CheckCarried(StringView text) {
    const CKorException sent = KorError(ErrUndefinedError, text).With(u"File", text);
    const String xml = Written(sent);
    CKorXmlNode own;
    own.Load(xml);
    RequireEqual(StandardErrorXmlOutline(xml).value_or(u""), ErrorXmlOutline(own),
                 "a standard parser reads the values that the store's own reader reads");

    const CKorException received = Read(xml);
    Require(received.GetErrorCode() == ErrUndefinedError.code, "a text cannot change the code", sent.ToXML());
    Require(received.HasValue(u"File", text), "a value arrives as it was sent", sent.ToXML());
    RequireEqual(received.GetDescription(CKorException::Everything), sent.GetDescription(CKorException::Everything),
                 "an error arrives as it was sent");
}

// What a method does with the error of a sibling: it adds an entry of its own, and passes all on.
void CheckPassedOn(StringView xml) {
    const CKorException sent = Read(xml).Then(ErrUnimplemented);
    const CKorException received = Read(Written(sent));
    Require(received.GetErrorCode() == ErrUnimplemented.code, "no XML swallows a later entry", sent.ToXML());
}

// Clients use the description as a format.
void CheckPrinted(StringView xml) {
    static const StoreClient client;
    Bstr printed;
    Check(client.Tools()->PrettyPrintError(Bstr(xml).Get(), printed.Put()));
    Require(Format(printed.View()).find(u"Stack trace:") != String::npos, "any XML can be printed", printed.View());
}

}  // namespace

void FuzzText(StringView text) {
    CheckCarried(text);
    CheckPassedOn(text);
    CheckPrinted(text);
}

}  // namespace vel::test
