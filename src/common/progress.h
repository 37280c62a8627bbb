#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace patchsheet {

// What a long step tells the user while it works. The window shows it (a busy
// cursor, then a dialog); tests record it. The step itself calls advance()
// every few thousand rows, so an implementation may look at the clock there
// and nowhere else.
class Progress {
public:
    // What `done` and `total` count. Percent: a share of work that has no
    // rows to count, `done` of a `total` of 100 (a save inside LibreOffice).
    enum class Unit { Rows, Bytes, Percent };

    virtual ~Progress() = default;

    // A step the user waits for begins; `step` names it ("Parse").
    virtual void begin(std::string_view step) = 0;
    // `done` of `total` so far; `total` is 0 when it is not known yet.
    virtual void advance(std::size_t done, std::size_t total, Unit unit) = 0;
    // The step that began last has ended.
    virtual void end() = 0;
};

// Tells nobody: for callers with no one to tell.
inline Progress& noProgress()
{
    class None final : public Progress {
        void begin(std::string_view) override {}
        void advance(std::size_t, std::size_t, Unit) override {}
        void end() override {}
    };
    static None none;
    return none;
}

// "412000 of 1000000 rows", "45 of 164 MB", "8192 rows", "40%": what a step
// has done so far, as the window and the converter show it. No thousands
// separators, as in every message: scripts and tests match the numbers.
inline std::string progressText(std::size_t done, std::size_t total, Progress::Unit unit)
{
    if (unit == Progress::Unit::Percent)
        return std::to_string(total == 0 ? 0 : done * 100 / total) + "%";
    constexpr std::size_t kMB = 1'000'000;
    const bool bytes = unit == Progress::Unit::Bytes;
    const std::string so = bytes ? std::to_string(done / kMB) : std::to_string(done);
    const std::string of = total == 0 ? std::string()
                           : bytes    ? " of " + std::to_string((total + kMB - 1) / kMB)
                                      : " of " + std::to_string(total);
    return so + of + (bytes ? " MB" : " rows");
}

// Rows between two calls of advance(): few enough for the dialog to move
// smoothly, many enough that the calls cost nothing beside the rows' own work.
inline constexpr std::size_t kProgressRows = 4096;

// begin() and end() of one step, also when the step throws.
class ProgressStep {
public:
    ProgressStep(Progress& progress, std::string_view step) : m_progress(progress)
    {
        m_progress.begin(step);
    }
    ProgressStep(const ProgressStep&) = delete;
    ProgressStep& operator=(const ProgressStep&) = delete;
    ~ProgressStep() { m_progress.end(); }

private:
    Progress& m_progress;
};

} // namespace patchsheet
