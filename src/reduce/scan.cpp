/*
 * Counts the line breaks that end in a range of the text, with the widest kernel the processor can
 * run. The first count without a named kernel settles the choice for the whole run, from
 * PATCHSHEET_SCAN if that is set, and keeps the function it leads to. The AVX2 kernel hands its
 * rest to SSE2 and that to the scalar one, passing `from` along by reference, so each byte is
 * counted once and the kernels agree on the result.
 */
#include "reduce/scan.h"

#include "common/lines.h"

#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Says only that the AVX2 kernel is built; whether the processor has AVX2 is asked at run time in
// runsHere().
#define PATCHSHEET_AVX2_KERNEL 1
#endif

namespace patchsheet::reduction {
namespace {

// Each kernel counts the breaks ending in [from, to) as far as it goes and
// leaves `from` where it stopped; a wider one hands its rest to a narrower.
// A CR is looked at beside the byte after it, so no step reads past the text.

std::size_t scalarLineBreaks(std::string_view text, std::size_t& from, std::size_t to)
{
    std::size_t n = 0;
    const char* s = text.data();
    // The second load reads up to s[from + 8], hence the 9 bytes the text must still hold. The
    // loop below takes what is left.
    for (; from + 8 <= to && from + 9 <= text.size(); from += 8) {
        const std::uint64_t w = swar::load(s + from);
        const std::uint64_t next = swar::load(s + from + 1);
        const std::uint64_t lf = swar::whichEqual(w, '\n');
        // A CR with an LF after it is dropped, so CRLF counts once, at its LF: "a\r\nb\rc" gives
        // 2. The byte after is read even at `to`, so a CRLF split between two ranges is counted
        // only in the second.
        const std::uint64_t cr = swar::whichEqual(w, '\r') & ~swar::whichEqual(next, '\n');
        n += swar::countMarks(lf | cr);
    }
    for (; from < to; ++from)
        n += endsLineBreak(text, from);
    return n;
}

#if defined(__SSE2__)
// Counted in bytes for up to 255 steps at a time, then summed.
std::size_t sse2LineBreaks(std::string_view text, std::size_t& from, std::size_t to)
{
    std::size_t n = 0;
    const char* s = text.data();
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    while (from + 16 <= to && from + 17 <= text.size()) {
        __m128i counts = _mm_setzero_si128();
        // A byte of `counts` grows by at most 1 a round, so 255 rounds fit in it and a 256th could
        // wrap it to 0.
        for (int round = 0; round < 255 && from + 16 <= to && from + 17 <= text.size();
             ++round, from += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from + 1));
            const __m128i lone =
                _mm_andnot_si128(_mm_cmpeq_epi8(after, lfs), _mm_cmpeq_epi8(v, crs));
            // A match is 0xFF, which is -1, so subtracting it adds 1.
            counts = _mm_sub_epi8(counts, _mm_or_si128(_mm_cmpeq_epi8(v, lfs), lone));
        }
        // Sums each half's eight bytes into 64 bits: at most 8 * 255 = 2040, so the low 32 bits
        // hold it.
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    return n + scalarLineBreaks(text, from, to);
}
#endif

#if defined(PATCHSHEET_AVX2_KERNEL)
// The target attribute lets this one function use AVX2 while the rest is built for any x86-64
// processor, so it may be called only where runsHere() allows it.
__attribute__((target("avx2"))) std::size_t avx2LineBreaks(std::string_view text, std::size_t& from,
                                                           std::size_t to)
{
    std::size_t n = 0;
    const char* s = text.data();
    const __m256i lfs = _mm256_set1_epi8('\n');
    const __m256i crs = _mm256_set1_epi8('\r');
    while (from + 32 <= to && from + 33 <= text.size()) {
        __m256i counts = _mm256_setzero_si256();
        for (int round = 0; round < 255 && from + 32 <= to && from + 33 <= text.size();
             ++round, from += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + from));
            const __m256i after =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + from + 1));
            const __m256i lone =
                _mm256_andnot_si256(_mm256_cmpeq_epi8(after, lfs), _mm256_cmpeq_epi8(v, crs));
            counts = _mm256_sub_epi8(counts, _mm256_or_si256(_mm256_cmpeq_epi8(v, lfs), lone));
        }
        const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        n += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 3));
    }
    // GCC puts no vzeroupper before this call: dirty upper halves slowed every SSE2 scan after it.
    _mm256_zeroupper();
    return n + sse2LineBreaks(text, from, to);
}
#endif

using LineCount = std::size_t (*)(std::string_view, std::size_t&, std::size_t);

// A kernel that was not built falls to the scalar count, which is slower but gives the same
// number.
LineCount lineCountOf(ScanKernel kernel)
{
    switch (kernel) {
#if defined(__SSE2__)
    case ScanKernel::Sse2:
        return sse2LineBreaks;
#endif
#if defined(PATCHSHEET_AVX2_KERNEL)
    case ScanKernel::Avx2:
        return avx2LineBreaks;
#endif
    default:
        return scalarLineBreaks;
    }
}

// Narrowest first: chooseKernel() walks it backwards to find the widest.
constexpr std::array<ScanKernel, 3> kKernels = {ScanKernel::Scalar, ScanKernel::Sse2,
                                                ScanKernel::Avx2};

ScanKernel chooseKernel()
{
    const char* forced = std::getenv("PATCHSHEET_SCAN");
    if (forced == nullptr || *forced == '\0') {
        for (auto k = kKernels.rbegin(); k != kKernels.rend(); ++k) {
            if (runsHere(*k))
                return *k;
        }
        return ScanKernel::Scalar;
    }
    // A forced kernel that is unknown or cannot run here ends the program with status 2 and does
    // not fall back, so a run never uses another kernel than the one asked for.
    const std::optional<ScanKernel> named = scanKernelNamed(forced);
    if (named && runsHere(*named))
        return *named;
    std::fprintf(stderr, "patchsheet: PATCHSHEET_SCAN=%s: %s; the scan kernels here are %s\n",
                 forced, named ? "this processor lacks that scan kernel" : "no such scan kernel",
                 kernelsHere().c_str());
    std::exit(2);
}

} // namespace

ScanKernel activeScanKernel()
{
    // Initialised once, even with several threads; later changes to the environment have no
    // effect.
    static const ScanKernel kernel = chooseKernel();
    return kernel;
}

std::string_view nameOf(ScanKernel kernel)
{
    switch (kernel) {
    case ScanKernel::Scalar:
        return "scalar";
    case ScanKernel::Sse2:
        return "sse2";
    case ScanKernel::Avx2:
        return "avx2";
    }
    return "scalar";
}

std::optional<ScanKernel> scanKernelNamed(std::string_view name)
{
    for (const ScanKernel k : kKernels) {
        if (nameOf(k) == name)
            return k;
    }
    return std::nullopt;
}

bool runsHere(ScanKernel kernel)
{
#if defined(__SSE2__)
    constexpr bool sse2Built = true;
#else
    constexpr bool sse2Built = false;
#endif
    switch (kernel) {
    case ScanKernel::Scalar:
        return true;
    case ScanKernel::Sse2:
        return sse2Built;
    case ScanKernel::Avx2:
#if defined(PATCHSHEET_AVX2_KERNEL)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

std::string kernelsHere()
{
    std::string names;
    for (const ScanKernel k : kKernels) {
        if (runsHere(k))
            names.append(names.empty() ? "" : ", ").append(nameOf(k));
    }
    return names;
}

// The caller must pass a kernel for which runsHere() is true. `from` is a copy, so the kernel's
// steps do not reach the caller.
std::size_t lineBreaks(ScanKernel kernel, std::string_view text, std::size_t from, std::size_t to)
{
    return lineCountOf(kernel)(text, from, to);
}

std::size_t lineBreaks(std::string_view text, std::size_t from, std::size_t to)
{
    static const LineCount count = lineCountOf(activeScanKernel());
    return count(text, from, to);
}

} // namespace patchsheet::reduction
