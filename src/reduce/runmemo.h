#pragma once

// The strip of a run of markup, and the runs a listing repeats for every
// patch remembered with what they strip to, for both walks.

#include "common/swar.h"
#include "reduce/attributes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::reduction {

// A short run of markup and what its strip gave, remembered: a listing
// repeats the same few runs (" guid=", " bulletin=", the line end and
// "<Patch name=" between elements) for every patch. Each slot starts a cache
// line: where the slots fell across lines moved with every member added
// before them, and cost the one pass up to 8 %.
struct alignas(64) MemoSlot {
    static constexpr std::size_t kMaxRun = 64; // longer runs are stripped each time

    std::string raw;
    std::string stripped;
    std::vector<Skipped> skipped; // words without a value, by offset in the raw run
    // Where the stripped run's "=" are: it is never longer than the raw one.
    std::array<std::uint8_t, kMaxRun> cuts{};
    std::size_t cutCount = 0;
    bool unquoted = false; // a "=" of the raw run is not followed by a quote
    bool valid = false;
    MemoSlot* next = nullptr; // the slot used after this one, last time

    [[gnu::always_inline]] bool holds(std::string_view run) const
    {
        return valid && raw.size() == run.size() &&
               swar::sameBytes(raw.data(), run.data(), run.size());
    }
};

// The remembered runs, each in the slot its length and end bytes choose.
class RunMemo {
public:
    MemoSlot& slotFor(std::string_view raw) { return m_slots[index(raw)]; }

private:
    static constexpr std::size_t kSlots = 32;

    static std::size_t index(std::string_view raw)
    {
        if (raw.empty())
            return 0;
        const auto first = static_cast<unsigned char>(raw.front());
        const auto last = static_cast<unsigned char>(raw.back());
        return (raw.size() * 7 + std::size_t{first} * 3 + last) % kSlots;
    }

    std::array<MemoSlot, kSlots> m_slots;
};

// What a run of markup strips to, for every walk.
struct RunStrip {
    // What stays of the run (readRun); true when a "=" of `raw` is not followed by a quote.
    static bool strip(std::string_view raw, bool atEnd, std::string& s,
                      std::vector<Skipped>& skipped);
    static void remember(MemoSlot& slot, std::string_view raw);
};

} // namespace patchsheet::reduction
