/*
 * Holds the scan kernels to plain loops that go a byte at a time: counts of line breaks and the
 * first stop in a tag or value must agree, on fixed texts and on random ones from fixed seeds. The
 * remaining tests cover how PATCHSHEET_SCAN picks the kernel. That variable belongs to the whole
 * process, so the death test changes it through a guard that puts it back.
 */
#include "common/lines.h"
#include "reduce/scan.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace patchsheet::reduction {
namespace {

constexpr ScanKernel kKernels[] = {ScanKernel::Scalar, ScanKernel::Sse2, ScanKernel::Avx2};

// Judges each position against the whole text, not the range, so a CR at `to` - 1 sees an LF at
// `to`: in CR LF the range [0, 1) holds no break and [0, 2) holds one.
std::size_t breaksByTheRule(std::string_view text, std::size_t from, std::size_t to)
{
    std::size_t n = 0;
    for (std::size_t at = from; at < to; ++at)
        n += endsLineBreak(text, at);
    return n;
}

// Texts of line ends and little else, so that CR LF falls across every step's
// edge (8, 16 and 32 bytes) and at the text's end.
std::string lineEnds(std::mt19937_64& random, std::size_t size)
{
    static constexpr char kBytes[] = {'\r', '\n', 'x', '\r', '\n', '<'};
    std::string text(size, ' ');
    for (char& c : text)
        c = kBytes[random() % sizeof kBytes];
    return text;
}

TEST(ScanKernels, EveryKernelCountsTheLineBreaksOfTheRule)
{
    std::mt19937_64 random(11);
    // The padding sets the edges: 31 plain bytes put the CR at index 31 and its LF at 32, either
    // side of a 32-byte step. 15 do the same at 16, and the 16 CRs that follow are a break each,
    // 17 in all.
    std::vector<std::string> texts = {"",
                                      "\r",
                                      "\n",
                                      "\r\n",
                                      "\n\r",
                                      "\r\r\n\n",
                                      std::string(31, 'x') + "\r\n",
                                      std::string(32, 'x') + "\r",
                                      std::string(15, 'x') + "\r\n" + std::string(16, '\r')};
    for (const std::size_t size : {7, 8, 9, 16, 17, 33, 64, 100, 1000, 9000})
        texts.push_back(lineEnds(random, size));
    for (const ScanKernel kernel : kKernels) {
        if (!runsHere(kernel))
            continue;
        SCOPED_TRACE(std::string(nameOf(kernel)));
        for (const std::string& text : texts) {
            EXPECT_EQ(lineBreaks(kernel, text, 0, text.size()),
                      breaksByTheRule(text, 0, text.size()))
                << text.size() << " bytes";
            // A CR just before `to` counts only when no LF follows it, past `to` too.
            for (int i = 0; i < 20 && !text.empty(); ++i) {
                // The + 1 lets `b` reach the text's end, and `b` may equal `a`, an empty range. An
                // empty text must stay out, as the remainder would divide by zero.
                const std::size_t a = random() % text.size();
                const std::size_t b = a + random() % (text.size() - a + 1);
                ASSERT_EQ(lineBreaks(kernel, text, a, b), breaksByTheRule(text, a, b))
                    << "[" << a << ", " << b << ") of " << text.size() << " bytes";
            }
        }
    }
}

// Gives `end` when nothing stops it. Bytes are passed as unsigned, or 0x80 and 0xff would be
// negative where char is signed and pass a test such as c < 14.
const char* firstOf(const char* from, const char* end, auto isStop)
{
    while (from < end && !isStop(static_cast<unsigned char>(*from)))
        ++from;
    return from;
}

// Compares addresses, not text. The byte table straddles the limit for values: 0x0d is the last
// low byte to stop one, 0x0e the first that does not.
template <class Stops> void expectTheStops(std::mt19937_64& random)
{
    // Mostly plain bytes, a stop now and then, bytes past ASCII among them.
    static constexpr char kBytes[] = {'a',  'b',  '=',  ' ',    '"',    '\'',   '<',    '>',
                                      '\t', '\n', '\r', '\x01', '\x0d', '\x0e', '\x80', '\xff'};
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 80, 'a');
        for (char& c : text)
            c = random() % 6 == 0 ? kBytes[random() % sizeof kBytes] : 'a' + random() % 26;
        const char* begin = text.data();
        const char* end = begin + text.size();
        const char* from = begin + (text.empty() ? 0 : random() % text.size());
        EXPECT_EQ(
            Stops::tagStop(from, end),
            firstOf(from, end,
                    [](unsigned char c) { return c == '"' || c == '\'' || c == '<' || c == '>'; }))
            << text;
        // A value stops at the quote asked for and not at the other kind, while a tag stops at
        // both.
        for (const char quote : {'"', '\''}) {
            EXPECT_EQ(Stops::valueStop(from, end, quote),
                      firstOf(from, end,
                              [&](unsigned char c) {
                                  return c == static_cast<unsigned char>(quote) || c == '<' ||
                                         c < 14;
                              }))
                << text;
        }
        // Ends at the first bad round. HasFailure looks at the whole test, so after one kind of
        // stops has failed, the next gets a single round.
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(ScanKernels, EveryKindOfStopsFindsTheFirstStop)
{
    std::mt19937_64 random(12);
    expectTheStops<ScalarStops>(random);
#if defined(__SSE2__)
    expectTheStops<Sse2Stops>(random);
#endif
}

TEST(ScanKernels, TheForcedKernelIsTheOneUsed)
{
    const char* forced = std::getenv("PATCHSHEET_SCAN");
    if (forced == nullptr)
        GTEST_SKIP() << "PATCHSHEET_SCAN is not set";
    EXPECT_EQ(nameOf(activeScanKernel()), forced);
}

// Sets PATCHSHEET_SCAN, or with nullptr unsets it.
void setScanVariable(const char* value)
{
#ifdef _WIN32
    ::_putenv_s("PATCHSHEET_SCAN", value != nullptr ? value : ""); // empty unsets it there
#else
    if (value != nullptr)
        ::setenv("PATCHSHEET_SCAN", value, 1);
    else
        ::unsetenv("PATCHSHEET_SCAN");
#endif
}

// PATCHSHEET_SCAN set for a while, then as the test's registration set it.
class ScanVariable {
public:
    ScanVariable()
    {
        // Copied, since the pointer from getenv may go stale once the variable is set again.
        if (const char* value = std::getenv("PATCHSHEET_SCAN"))
            m_was = value;
    }
    ~ScanVariable() { setScanVariable(m_was ? m_was->c_str() : nullptr); }
    void set(const std::string& value) { setScanVariable(value.c_str()); }

private:
    // Empty when the variable was unset, so the destructor unsets it again.
    std::optional<std::string> m_was;
};

// Each in a child forked from this process, where no kernel is chosen yet:
// death tests run before every other test, and none of them reduces.
TEST(ScanKernelsDeathTest, AKernelThatIsNotHereStopsTheProgramNamingThoseThatAre)
{
    const std::string here = kernelsHere();
    ScanVariable variable;
    // Set before EXPECT_EXIT, because the child inherits the environment. The message is a pattern
    // sought in the child's stderr.
    variable.set("avx512");
    EXPECT_EXIT(activeScanKernel(), ::testing::ExitedWithCode(2),
                "PATCHSHEET_SCAN=avx512: no such scan kernel; the scan kernels here are " + here);
    for (const ScanKernel kernel : kKernels) {
        if (runsHere(kernel))
            continue;
        const std::string name(nameOf(kernel));
        variable.set(name);
        EXPECT_EXIT(activeScanKernel(), ::testing::ExitedWithCode(2),
                    "PATCHSHEET_SCAN=" + name +
                        ": this processor lacks that scan kernel; the scan kernels here are " +
                        here);
    }
}

} // namespace
} // namespace patchsheet::reduction
