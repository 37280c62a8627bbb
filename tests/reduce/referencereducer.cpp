#include "referencereducer.h"

#include <string_view>

namespace patchsheet::testing {
namespace {

constexpr std::string_view kHeader = "<PTMPatchStates";

bool endsHeaderName(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// Deletes every occurrence of `fragment` that stands outside double quotes, in one scan.
std::string deleteOutsideQuotes(const std::string& text, std::string_view fragment)
{
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            quoted = !quoted;
            out += text[i++];
        } else if (!quoted && std::string_view(text).substr(i, fragment.size()) == fragment) {
            i += fragment.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Deletes every header start tag outside quotes: from "<PTMPatchStates" to the
// next ">" outside quotes, or to the end when there is none.
std::string deleteHeaders(const std::string& text)
{
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size();) {
        const bool header = !quoted && std::string_view(text).substr(i, kHeader.size()) == kHeader &&
                            i + kHeader.size() < text.size() &&
                            endsHeaderName(text[i + kHeader.size()]);
        if (header) {
            std::size_t j = i + kHeader.size();
            bool inner = false;
            while (j < text.size() && (inner || text[j] != '>')) {
                if (text[j] == '"')
                    inner = !inner;
                ++j;
            }
            i = j + 1;
            continue;
        }
        if (text[i] == '"')
            quoted = !quoted;
        out += text[i++];
    }
    return out;
}

} // namespace

ReferenceResult referenceReduce(std::string text)
{
    for (std::string_view f : {"<Patch name", "<BMSSpecialImport>"})
        text = deleteOutsideQuotes(text, f);
    text = deleteHeaders(text);
    for (std::string_view f : {"</PTMPatchStates>", "</BMSSpecialImport>", "guid", "guid_bulletin",
                               "bulletin", "state", "_", "/>"})
        text = deleteOutsideQuotes(text, f);

    // Cut at "=" outside quotes; the quotes themselves go.
    std::vector<std::string> pieces;
    if (!text.empty()) {
        pieces.emplace_back();
        bool quoted = false;
        for (const char c : text) {
            if (c == '"')
                quoted = !quoted;
            else if (c == '=' && !quoted)
                pieces.emplace_back();
            else
                pieces.back() += c;
        }
    }

    ReferenceResult result;
    const long last = static_cast<long>(pieces.size()) - 1;
    for (long i = 1; i <= last; i += 5) {
        if (i + 3 > last) {
            result.incomplete = true;
            break;
        }
        result.entries.emplace_back(pieces[i], pieces[i + 3]);
    }
    return result;
}

} // namespace patchsheet::testing
