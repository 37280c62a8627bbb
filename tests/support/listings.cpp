/*
 * Builds listings from the inside out: listing() numbers the patches, patchElement() writes each
 * one, and listingAround() counts them and adds the wrapper. Names and bulletins go in without
 * escaping, so they must already be valid inside an XML attribute.
 */
#include "listings.h"

namespace patchsheet::testing {

std::string patchElement(std::string_view name, int i, std::string_view bulletin)
{
    const std::string k = std::to_string(i);
    std::string s = "<Patch name=\"";
    s.append(name).append("\" guid=\"{g").append(k).append("}\" guid_bulletin=\"{h").append(k);
    s.append("}\" bulletin=\"").append(bulletin).append("\" state=\"Installed\" />\r\n");
    return s;
}

std::string listingAround(std::string_view elements)
{
    std::size_t count = 0;
    for (std::size_t at = elements.find("<Patch"); at != std::string_view::npos;
         at = elements.find("<Patch", at + 1))
        ++count;
    std::string s = "<BMSSpecialImport>\r\n<PTMPatchStates version=\"1.0\" count=\"" +
                    std::to_string(count) + "\">\r\n";
    s.append(elements);
    return s + "</PTMPatchStates>\r\n</BMSSpecialImport>\r\n";
}

std::string listing(int first, int count)
{
    std::string elements;
    // listing(3, 2) gives Q3_WXP and Q4_WXP. A count of 0 gives the wrapper alone, with count="0".
    for (int i = first; i < first + count; ++i) {
        const std::string k = std::to_string(i);
        elements +=
            patchElement(std::string("Q").append(k).append("_WXP"), i, std::string("MS").append(k));
    }
    return listingAround(elements);
}

} // namespace patchsheet::testing
