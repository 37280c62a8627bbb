/*
 * Builds a patch-state listing by appending to a string the caller owns, with the varying parts
 * drawn from one 64-bit state. Each draw moves that state on, so the order of the draws is part of
 * the output: adding, dropping or swapping one changes the text that follows for the same seed.
 * The head and tail draw nothing and must be put around the patches by the caller, as the
 * whole-listing function does.
 */
#include "listinggenerator.h"

#include <array>
#include <string_view>

namespace patchsheet::bench {
namespace {

constexpr std::array<std::string_view, 10> kProducts = {"WXP",  "W2K", "WS03", "VISTA", "WIN7",
                                                        "O2K3", "OXP", "IE6",  "MDAC",  "WMP9"};
// The empty suffix stands twice, so two names in six on average carry none.
constexpr std::array<std::string_view, 6> kSuffixes = {"", "", "_SP1", "_SP2", "_SP3", "_X64"};
constexpr std::array<std::string_view, 5> kStates = {"Installed", "Missing", "Failed", "Pending",
                                                     "Superseded"};

// Fills the buffer from the last digit back, so short values get leading zeros (7 at width 3 gives
// "007") and digits beyond the width are dropped. The width may be at most 20, the size of buf.
void appendDigits(std::string& out, std::uint64_t value, int width)
{
    char buf[20];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buf, static_cast<std::size_t>(width));
}

} // namespace

std::uint64_t ListingGenerator::next()
{
    // splitmix64: small, fast and the same on every platform.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void ListingGenerator::appendGuid(std::string& out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Declarators in one declaration are evaluated left to right, so hi is the earlier draw on
    // every compiler; two calls as arguments of one function would not promise that.
    const std::uint64_t hi = next(), lo = next();
    out.push_back('{');
    for (int i = 0; i < 32; ++i) {
        // Dashes before digits 8, 12, 16 and 20 give groups of 8-4-4-4-12. Each word supplies
        // sixteen digits, lowest four bits first.
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out.push_back('-');
        const std::uint64_t word = i < 16 ? hi : lo;
        out.push_back(kHex[(word >> (4 * (i % 16))) & 0xF]);
    }
    out.push_back('}');
}

void ListingGenerator::appendHead(std::string& out, std::size_t patches)
{
    out.append("<BMSSpecialImport>\r\n<PTMPatchStates version=\"1.0\" count=\"")
        .append(std::to_string(patches))
        .append("\">\r\n");
}

void ListingGenerator::appendTail(std::string& out)
{
    out.append("</PTMPatchStates>\r\n</BMSSpecialImport>\r\n");
}

// Makes the value that starts at `from` exactly `width` characters long, cutting it if it is
// already longer. For "Q812345_WXP" at width 14 and a start at IE6, " IE6" brings it to 15 and the
// cut leaves "Q812345_WXP IE". At width 12 the cut would leave a closing blank, which becomes a
// dot. The start word is drawn even when nothing is added, and callers pass a width above 0.
void ListingGenerator::padTo(std::string& out, std::size_t from, std::size_t width)
{
    // Words of the listing's own, one after the other from a drawn start.
    std::size_t word = below(kProducts.size());
    while (out.size() - from < width) {
        out.push_back(' ');
        out.append(kProducts[word++ % kProducts.size()]);
    }
    out.resize(from + width);
    if (out.back() == ' ')
        out.back() = '.'; // a value that ends in a blank would read as the blank after it
}

void ListingGenerator::appendPatch(std::string& out, std::size_t width)
{
    out.append("<Patch name=\"");
    std::size_t from = out.size();
    out.push_back('Q');
    // The sum runs from 800000 to 999999, so six digits always hold it.
    appendDigits(out, 800000 + below(200000), 6);
    out.push_back('_');
    out.append(kProducts[below(kProducts.size())]);
    out.append(kSuffixes[below(kSuffixes.size())]);
    if (width > 0)
        padTo(out, from, width);
    out.append("\" guid=\"");
    appendGuid(out);
    out.append("\" guid_bulletin=\"");
    appendGuid(out);
    out.append("\" bulletin=\"");
    from = out.size();
    out.append("MS");
    // Years run from 02 to 10 and numbers from 001 to 120, so an unpadded bulletin is always eight
    // characters, as in "MS07-042".
    appendDigits(out, 2 + below(9), 2);
    out.push_back('-');
    appendDigits(out, 1 + below(120), 3);
    if (width > 0)
        padTo(out, from, width);
    out.append("\" state=\"");
    out.append(kStates[below(kStates.size())]);
    out.append("\"/>\r\n");
}

std::string ListingGenerator::listing(std::size_t patches, std::uint64_t seed)
{
    ListingGenerator generator(seed);
    std::string out;
    // 175 is the longest unpadded line: a name of 17, two GUIDs of 38, a bulletin of 8, a state of
    // 10 and 64 characters of markup and line end. It is only a capacity; the string still grows
    // if it needs more.
    out.reserve(80 + patches * 175);
    appendHead(out, patches);
    for (std::size_t i = 0; i < patches; ++i)
        generator.appendPatch(out);
    appendTail(out);
    return out;
}

} // namespace patchsheet::bench
