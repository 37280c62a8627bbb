#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace patchsheet::bench {

// Writes patch-state listings like the ones the tool is made for: the
// <BMSSpecialImport> wrapper, the <PTMPatchStates> header, then one
// <Patch name=… guid=… guid_bulletin=… bulletin=… state=… /> element a line,
// CRLF line ends. The same seed always gives the same listing.
class ListingGenerator {
public:
    explicit ListingGenerator(std::uint64_t seed = 1) : m_state(seed) {}

    // The wrapper's and header's opening lines, for a listing of `patches`.
    static void appendHead(std::string& out, std::size_t patches);
    // The closing lines.
    static void appendTail(std::string& out);
    // One more patch element and its line end. With `width`, its name and
    // bulletin are drawn out to `width` characters each, with text that
    // compresses well, as long values in a real listing do.
    void appendPatch(std::string& out, std::size_t width = 0);

    // A whole listing of `patches` elements.
    static std::string listing(std::size_t patches, std::uint64_t seed = 1);

private:
    std::uint64_t next();
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
    void appendGuid(std::string& out);
    void padTo(std::string& out, std::size_t from, std::size_t width);

    std::uint64_t m_state;
};

} // namespace patchsheet::bench
