#pragma once

// The reduction's byte scans: the stops of a tag's markup and of a value, and
// the count of line breaks, each as kernels of one interface. The stops are
// inlined into the pass, which is compiled once per kind of stops; the kernel
// is chosen once per process.

#include "common/swar.h"

#include <array>
#include <bit>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace patchsheet::reduction {

enum class ScanKernel {
    Scalar, // words of eight bytes, then single bytes
    Sse2,   // sixteen bytes a step, the rest as Scalar
    Avx2,   // line breaks thirty-two bytes a step; the stops as Sse2, whose runs are short
};

// The kernel this process scans with: the one PATCHSHEET_SCAN names (scalar,
// sse2 or avx2), or else the widest the processor has; chosen at the first
// call. A name that is no kernel, or a kernel the processor lacks, stops the
// program with a message that names the kernels it has.
ScanKernel activeScanKernel();

std::string_view nameOf(ScanKernel kernel);
std::optional<ScanKernel> scanKernelNamed(std::string_view name);
// The processor has what the kernel needs.
bool runsHere(ScanKernel kernel);
// The kernels that run here, named and separated by ", ".
std::string kernelsHere();

// The line breaks (common/lines.h) that end in [from, to) of `text`, counted
// by the active kernel or by `kernel`.
std::size_t lineBreaks(std::string_view text, std::size_t from, std::size_t to);
std::size_t lineBreaks(ScanKernel kernel, std::string_view text, std::size_t from, std::size_t to);

// Stops the scan of a tag's markup: a quote opens a value, ">" closes the tag,
// "<" starts the next tag while this one is left open.
inline constexpr std::array<bool, 256> kTagStops = [] {
    std::array<bool, 256> stops{};
    for (const unsigned char c : {'"', '\'', '>', '<'})
        stops[c] = true;
    return stops;
}();

// The stops a word of eight bytes at a time, then byte by byte.
struct ScalarStops {
    // The first quote, "<" or ">" from `from` on, or `end`.
    static const char* tagStop(const char* from, const char* end)
    {
        if constexpr (std::endian::native == std::endian::little) {
            constexpr std::uint64_t kAngles = swar::kOnes * 2; // "<" | 2 is ">"
            for (; end - from >= 8; from += 8) {
                const std::uint64_t w = swar::load(from);
                const std::uint64_t hit = swar::firstEqual(w | kAngles, '>') |
                                          swar::firstEqual(w, '"') | swar::firstEqual(w, '\'');
                if (hit)
                    return from + std::countr_zero(hit) / 8;
            }
        }
        while (from < end && !kTagStops[static_cast<unsigned char>(*from)])
            ++from;
        return from;
    }

    // The first quote `quote`, "<", "&" or control character (line breaks
    // and tabs among them) from `from` on, or `end`.
    static const char* valueStop(const char* from, const char* end, char quote)
    {
        if constexpr (std::endian::native == std::endian::little) {
            const auto q = static_cast<unsigned char>(quote);
            for (; end - from >= 8; from += 8) {
                const std::uint64_t w = swar::load(from);
                const std::uint64_t hit = swar::firstEqual(w, q) | swar::firstEqual(w, '<') |
                                          swar::firstEqual(w, '&') | swar::firstBelow(w, 14);
                if (hit)
                    return from + std::countr_zero(hit) / 8;
            }
        }
        while (from < end && *from != quote && *from != '<' && *from != '&' &&
               static_cast<unsigned char>(*from) >= 14)
            ++from;
        return from;
    }
};

#if defined(__SSE2__)
// The same stops sixteen bytes at a time, the last few bytes as ScalarStops.
struct Sse2Stops {
    static const char* tagStop(const char* from, const char* end)
    {
        for (; end - from >= 16; from += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i hit =
                _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('>')),
                             _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
            if (const int bits = _mm_movemask_epi8(hit))
                return from + std::countr_zero(static_cast<unsigned>(bits));
        }
        return ScalarStops::tagStop(from, end);
    }

    static const char* valueStop(const char* from, const char* end, char quote)
    {
        const __m128i quotes = _mm_set1_epi8(quote);
        for (; end - from >= 16; from += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            // Bytes up to 13 are those whose minimum with 13 is themselves.
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(13)), v);
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), control));
            if (const int bits = _mm_movemask_epi8(hit))
                return from + std::countr_zero(static_cast<unsigned>(bits));
        }
        return ScalarStops::valueStop(from, end, quote);
    }
};
#endif

} // namespace patchsheet::reduction
