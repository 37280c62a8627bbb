// patchsheet-genlisting N [SEED] > listing.xml
// Writes a deterministic patch-state listing of N patch elements.

#include "listinggenerator.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PATCHES [SEED] > listing.xml\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const unsigned long long patches = std::strtoull(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0') {
        std::fprintf(stderr, "%s: PATCHES must be a whole number, not \"%s\"\n", argv[0], argv[1]);
        return 2;
    }
    const unsigned long long seed = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1;

    using patchsheet::bench::ListingGenerator;
    ListingGenerator generator(seed);
    std::string chunk;
    ListingGenerator::appendHead(chunk, patches);
    for (unsigned long long i = 0; i < patches; ++i) {
        generator.appendPatch(chunk);
        if (chunk.size() >= (1u << 20)) {
            if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size())
                break;
            chunk.clear();
        }
    }
    ListingGenerator::appendTail(chunk);
    std::fwrite(chunk.data(), 1, chunk.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror(argv[0]);
        return 1;
    }
    return 0;
}
