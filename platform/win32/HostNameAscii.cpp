#include "platform/HostNameAscii.h"

#include "platform/win32/SystemText.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace morvel {

namespace {

// The four characters that IDNA2003 and IDNA2008 write differently, with the capital sharp s that maps
// to one of them. IdnToAscii follows IDNA2003 even where it claims IDNA2008 ("fa\u00DF.de" goes as
// "fass.de"), which would reach another host than the name's; such a name is refused instead.
bool IsDeviation(wchar_t c)
{
    return c == L'\u00DF' || c == L'\u1E9E' || c == L'\u03C2' || c == L'\u200C' || c == L'\u200D';
}

std::string CodePointText(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// What GetStringTypeW tells of one UTF-16 unit.
struct CharacterTypes
{
    WORD Kind = 0;      // CT_CTYPE1
    WORD Direction = 0; // CT_CTYPE2
    WORD Extra = 0;     // CT_CTYPE3
};

CharacterTypes TypesOf(wchar_t c)
{
    CharacterTypes types;
    GetStringTypeW(CT_CTYPE1, &c, 1, &types.Kind);
    GetStringTypeW(CT_CTYPE2, &c, 1, &types.Direction);
    GetStringTypeW(CT_CTYPE3, &c, 1, &types.Extra);
    return types;
}

bool IsMark(const CharacterTypes& types)
{
    return (types.Extra & (C3_NONSPACING | C3_DIACRITIC | C3_VOWELMARK)) != 0;
}

// IDNA2008 takes letters, marks and digits, and the few punctuation marks that its lookup leaves to
// their context rules (the middle dot, the Greek keraia, the Hebrew geresh and gershayim, the katakana
// middle dot); symbols, emoji among them, it disallows. ASCII is left to the caller, which takes only
// what a host name may hold. Outside the basic plane the system gives no types: the blocks of symbols and
// emoji are refused, the rest left to IdnToAscii.
void RefuseDisallowed(std::wstring_view label)
{
    for (std::size_t i = 0; i < label.size(); ++i) {
        const wchar_t c = label[i];
        if (c < 0x80)
            continue;
        if (IS_HIGH_SURROGATE(c) && i + 1 < label.size() && IS_LOW_SURROGATE(label[i + 1])) {
            const char32_t point =
                0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (label[i + 1] - 0xDC00);
            ++i;
            if (point >= 0x1F000 && point <= 0x1FBFF)
                throw HostNameError("the name holds " + CodePointText(point) +
                                    ", a symbol, which IDNA2008 disallows");
            continue;
        }
        const CharacterTypes types = TypesOf(c);
        const bool allowed =
            (types.Kind & (C1_ALPHA | C1_DIGIT)) != 0 || IsMark(types) ||
            std::wstring_view(L"\u00B7\u0375\u05F3\u05F4\u30FB").find(c) != std::wstring_view::npos;
        if (!allowed)
            throw HostNameError("the name holds " + CodePointText(c) +
                                ", which is no letter, mark or digit and IDNA2008 disallows");
    }
}

// RFC 5893, for a name that holds right-to-left letters or Arabic digits: a label begins with a letter;
// one that begins right to left holds no left-to-right letter and not both kinds of digit, and ends in a
// right-to-left letter or a digit; one that begins left to right holds nothing right to left and ends in
// a left-to-right letter or a European digit. Marks count with what comes before them.
bool KeepsTheBidiRule(std::wstring_view label)
{
    std::vector<CharacterTypes> types;
    for (const wchar_t c : label)
        types.push_back(TypesOf(c));
    if (types.empty())
        return true;
    const WORD first = types.front().Direction;
    if (first != C2_LEFTTORIGHT && first != C2_RIGHTTOLEFT)
        return false;
    const bool rightToLeft = first == C2_RIGHTTOLEFT;
    bool europeanDigit = false;
    bool arabicDigit = false;
    for (const CharacterTypes& each : types) {
        const WORD direction = each.Direction;
        europeanDigit = europeanDigit || direction == C2_EUROPENUMBER;
        arabicDigit = arabicDigit || direction == C2_ARABICNUMBER;
        if (rightToLeft ? direction == C2_LEFTTORIGHT
                        : (direction == C2_RIGHTTOLEFT || direction == C2_ARABICNUMBER))
            return false;
    }
    if (europeanDigit && arabicDigit && rightToLeft)
        return false;
    auto last = types.rbegin();
    while (last != types.rend() && IsMark(*last))
        ++last;
    if (last == types.rend())
        return false;
    const WORD end = last->Direction;
    return rightToLeft ? (end == C2_RIGHTTOLEFT || end == C2_EUROPENUMBER || end == C2_ARABICNUMBER)
                       : (end == C2_LEFTTORIGHT || end == C2_EUROPENUMBER);
}

// IdnToAscii or IdnToUnicode, named by what, on the whole of text.
std::wstring Convert(decltype(&IdnToAscii) convert, const char* what, const std::wstring& text)
{
    const int textLength = static_cast<int>(text.size());
    const int length = convert(0, text.data(), textLength, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length <= 0 || convert(0, text.data(), textLength, out.data(), length) != length)
        throw HostNameError(std::string(what) + ": " + win32::ErrorText(GetLastError()));
    return out;
}

std::vector<std::wstring_view> LabelsOf(std::wstring_view name)
{
    std::vector<std::wstring_view> labels;
    for (std::size_t start = 0;;) {
        const auto dot = name.find(L'.', start);
        labels.push_back(name.substr(start, dot == std::wstring_view::npos ? dot : dot - start));
        if (dot == std::wstring_view::npos)
            return labels;
        start = dot + 1;
    }
}

} // namespace

// IdnToAscii maps and encodes as IDNA2003 does, and under Wine checks even less; the rules of IDNA2008
// that it skips are checked here on the name as it mapped it, so that a name goes, or is refused, as on
// other systems.
std::string HostNameAscii(std::string_view utf8Name)
{
    const std::wstring name = win32::Widen(utf8Name);
    for (const wchar_t c : name) {
        if (IsDeviation(c))
            throw HostNameError("the name holds " + CodePointText(c) +
                                ", which IdnToAscii would write as IDNA2003 does, naming another host");
    }
    const std::wstring ascii = Convert(&IdnToAscii, "IdnToAscii", name);
    const std::wstring mapped = Convert(&IdnToUnicode, "IdnToUnicode", ascii);
    const std::vector<std::wstring_view> labels = LabelsOf(mapped);
    bool bidiName = false;
    for (const std::wstring_view label : labels) {
        RefuseDisallowed(label);
        for (const wchar_t c : label) {
            const WORD direction = TypesOf(c).Direction;
            bidiName = bidiName || direction == C2_RIGHTTOLEFT || direction == C2_ARABICNUMBER;
        }
    }
    if (bidiName) {
        for (const std::wstring_view label : labels) {
            if (!KeepsTheBidiRule(label))
                throw HostNameError("its label " + win32::Narrow(label) +
                                    " mixes directions as the bidi rule of IDNA2008 forbids");
        }
    }
    return win32::Narrow(ascii);
}

} // namespace morvel
