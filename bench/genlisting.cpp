// patchsheet-genlisting [--width W] N [SEED] > listing.xml
// Writes a deterministic patch-state listing of N patch elements; with
// --width, each name and bulletin is W characters long.

#include "listinggenerator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage = "usage: %s [--width W] PATCHES [SEED] > listing.xml\n";

// Shares kUsage with the argument error in main, so the two usage lines stay alike; here it goes
// to stdout, there to stderr.
void printHelp(const char* program)
{
    std::printf(kUsage, program);
    std::fputs("Writes a patch-state listing of PATCHES patch elements to standard output,\n"
               "the same bytes for the same PATCHES, SEED (default 1) and width.\n"
               "\n"
               "  --width W   draw each name and bulletin out to W characters\n"
               "  -h, --help  show this help and exit\n",
               stdout);
}

// Both tests are needed: for "" strtoull stops at once on the terminator, so only the first test
// rejects it, and for "12x" it stops at the x, so only the second does.
bool wholeNumber(const char* text, unsigned long long& value)
{
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return *text != '\0' && *end == '\0';
}

} // namespace

int main(int argc, char* argv[])
{
    // Kept before argv is moved on: after --width, argv[0] is the width's text.
    const char* program = argv[0];
    unsigned long long width = 0;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printHelp(program);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--width") == 0) {
        if (!wholeNumber(argv[2], width)) {
            std::fprintf(stderr, "%s: --width must be a whole number, not \"%s\"\n", program,
                         argv[2]);
            return 2;
        }
        // Drops the option and its value, so the rest reads alike with or without them: for
        // "--width 80 500 7" argc goes from 5 to 3, argv[1] is "500" and argv[2] is "7".
        argc -= 2;
        argv += 2;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, kUsage, program);
        return 2;
    }
    unsigned long long patches = 0;
    if (!wholeNumber(argv[1], patches)) {
        std::fprintf(stderr, "%s: PATCHES must be a whole number, not \"%s\"\n", program, argv[1]);
        return 2;
    }
    const unsigned long long seed = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1;

    using patchsheet::bench::ListingGenerator;
    // One generator serves the whole run, because its state carries on from patch to patch.
    ListingGenerator generator(seed);
    std::string chunk;
    ListingGenerator::appendHead(chunk, patches);
    for (unsigned long long i = 0; i < patches; ++i) {
        generator.appendPatch(chunk, width);
        // Written out whenever 1 MiB (1,048,576 bytes) has gathered, so the memory needed doesn't
        // grow with the number of patches.
        if (chunk.size() >= (1u << 20)) {
            if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size())
                break;
            chunk.clear();
        }
    }
    ListingGenerator::appendTail(chunk);
    std::fwrite(chunk.data(), 1, chunk.size(), stdout);
    // A short write in the loop only ends it; the stream's error flag stays set, so the failure is
    // found here and gives exit code 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror(program);
        return 1;
    }
    return 0;
}
