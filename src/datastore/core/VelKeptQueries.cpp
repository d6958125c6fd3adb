#include "VelKeptQueries.h"

#include "KorDatabase.h"
#include "VelLiterals.h"

#include <algorithm>
#include <charconv>

namespace vel {
namespace {

// The marked query stands for all others of its shape; these markers take the places of their texts. A text marker is
// a character that no text of the marked query holds, and no SQL that the store writes. A GUID marker is a GUID that
// neither holds, for a GUID token, which the store writes in lower case.
constexpr char16_t Marker = u'\x01';
constexpr StringView GuidMarkerStart = u"{0e1a0000-0000-0000-0000-0000000000";

String MarkerText(std::size_t index) {
    String text(1, Marker);
    AppendFormat(text, u"%I64d", std::int64_t(index));
    return text += Marker;
}

String GuidMarker(std::size_t index) {
    return Format(u"%s%02I64x}", GuidMarkerStart, std::int64_t(index));
}

// The query with the marker of each text's index in place of the text.
String MarkedQuery(StringView shape) {
    String marked;
    std::size_t index = 0;
    for (std::size_t at = 0; at < shape.size(); ++at) {
        marked += shape[at];
        if (shape[at] != u'"') continue;
        const bool isGuid = shape.substr(at + 1, 2) == u"{}";
        marked += isGuid ? GuidMarker(index++) : MarkerText(index++);
        at += isGuid ? 3 : 1;
        marked += u'"';
    }
    return marked;
}

bool HoldsMarker(StringView text) {
    return text.find(Marker) != StringView::npos || text.find(GuidMarkerStart) != StringView::npos;
}

struct SMarked {
    std::size_t Index;
    bool IsGuid;
};

// The text whose marker the literal is, if it is one.
std::optional<SMarked> MarkedText(StringView literal) {
    const bool isGuid = literal.starts_with(GuidMarkerStart) && literal.size() == GuidMarkerStart.size() + 3;
    const bool isText = literal.size() >= 3 && literal.front() == Marker && literal.back() == Marker;
    if (!isGuid && !isText) return std::nullopt;
    const StringView number =
        isGuid ? literal.substr(GuidMarkerStart.size(), 2) : literal.substr(1, literal.size() - 2);
    const std::string digits = ToUtf8(number);
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index, isGuid ? 16 : 10);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return SMarked{index, isGuid};
}

bool WellFormed(StringView text) {
    std::string bytes;
    return ToUtf8(text, bytes);
}

}  // namespace

SFetchPlan CVelKeptQueries::Plan(const std::shared_ptr<const CVelSchemaModel>& model, const SFetchContext& context,
                                 StringView query, const WorkOut& workOut) {
    std::vector<String> texts;
    const std::optional<String> shape = CutOutQuotedTexts(query, texts);
    if (!shape || texts.size() > MostTexts || HoldsMarker(*shape) || !WellFormed(query)) return workOut(query);

    if (m_model != model) {
        m_kept.clear();
        m_model = model;
    }
    const auto found = std::ranges::find_if(
        m_kept, [&](const SKept& kept) { return kept.Query == *shape && kept.Context == context; });
    if (found != m_kept.end()) {
        std::rotate(found, found + 1, m_kept.end());
        return Filled(m_kept.back(), texts);
    }

    std::optional<SKept> kept;
    try {
        kept = Generalise(workOut(MarkedQuery(*shape)), texts.size());
    } catch (const CKorException&) {  // The query itself tells what is wrong with it, below.
    }
    if (!kept) return workOut(query);
    kept->Context = context;
    kept->Query = *shape;
    if (m_kept.size() == MostKept) m_kept.erase(m_kept.begin());
    return Filled(m_kept.emplace_back(std::move(*kept)), texts);
}

std::optional<CVelKeptQueries::SKept> CVelKeptQueries::Generalise(SFetchPlan plan, std::size_t texts) {
    SItemSelection& selection = plan.Selection;
    if (HoldsMarker(selection.Joins) || HoldsMarker(selection.Ordering)) return std::nullopt;
    std::vector<String> values;
    String condition = CKorDatabase::CutOutLiterals(selection.Where, values);
    if (condition.empty() && !selection.Where.empty()) return std::nullopt;

    SKept kept;
    for (String& value : values) {
        const std::optional<SMarked> marked = MarkedText(value);
        if (marked ? marked->Index >= texts : HoldsMarker(value)) return std::nullopt;
        kept.Literals.push_back(marked ? SLiteral{.Text = marked->Index, .IsGuid = marked->IsGuid}
                                       : SLiteral{.Constant = std::move(value)});
    }
    selection.Where = std::move(condition);
    kept.Plan = std::move(plan);
    return kept;
}

SFetchPlan CVelKeptQueries::Filled(const SKept& kept, const std::vector<String>& texts) {
    SFetchPlan plan = kept.Plan;
    String& where = plan.Selection.Where;
    where.clear();
    auto literal = kept.Literals.begin();
    for (const char16_t character : kept.Plan.Selection.Where) {
        if (character != u'?') {
            where += character;
            continue;
        }
        if (!literal->Text)
            CKorDatabase::AppendSQLText(where, literal->Constant);
        else if (literal->IsGuid)
            CKorDatabase::AppendSQLText(where, GuidLiteralsToSQL(texts[*literal->Text]));
        else
            CKorDatabase::AppendSQLText(where, texts[*literal->Text]);
        ++literal;
    }
    return plan;
}

}  // namespace vel
