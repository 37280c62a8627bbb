#pragma once

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string_view>

namespace patchsheet::testing {

// Whether two whole files' bytes are the same, told by their sizes, hashes and
// the first byte that differs: GoogleTest's diff of two large texts takes more
// memory than the machine has.
inline ::testing::AssertionResult sameBytes(std::string_view a, std::string_view b)
{
    const std::size_t hashA = std::hash<std::string_view>{}(a);
    const std::size_t hashB = std::hash<std::string_view>{}(b);
    if (a.size() == b.size() && hashA == hashB && a == b)
        return ::testing::AssertionSuccess();
    const auto differ =
        std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin());
    const std::size_t at = static_cast<std::size_t>(differ.first - a.begin());
    std::ostringstream said;
    const auto excerpt = [&said, at](std::string_view bytes) {
        said << '"';
        for (const char c : bytes.substr(at, 40)) {
            if (c >= ' ' && c <= '~')
                said << c;
            else
                said << "\\x" << std::hex << (static_cast<unsigned>(c) & 0xFFu) << std::dec;
        }
        said << '"';
    };
    said << "sizes " << a.size() << " and " << b.size() << ", hashes " << std::hex << hashA
         << " and " << hashB << std::dec << ", first difference at byte " << at << ": ";
    excerpt(a);
    said << " against ";
    excerpt(b);
    return ::testing::AssertionFailure() << said.str();
}

} // namespace patchsheet::testing
