#pragma once

#include "common/progress.h"
#include "convert/convert.h"
#include "convert/terminal.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace patchsheet::convert {

// How a listing is named in the lines the run prints.
inline std::string displayName(const std::string& listing)
{
    return listing == "-" ? std::string("(standard input)") : listing;
}

// One status line on a terminal, shared by every worker; all lines the run
// prints go through it, so a status line never splits another line.
class Console {
public:
    Console(std::FILE* err, bool progress)
        : m_err(err), m_progress(progress), m_inPlace(progress && redrawsInPlace(err))
    {}

    bool showsProgress() const { return m_progress; }
    void status(const std::string& text)
    {
        const std::lock_guard lock(m_mutex);
        if (m_inPlace) {
            writeText(m_err, "\r\033[K" + text);
        } else {
            // Blanks over what the old line had past the new one.
            const std::size_t width = widthOf(text);
            writeText(m_err, "\r" + text +
                                 std::string(m_shownWidth > width ? m_shownWidth - width : 0, ' '));
            m_shownWidth = width;
        }
        m_statusShown = true;
    }
    void line(const std::string& text)
    {
        const std::lock_guard lock(m_mutex);
        writeText(m_err, erased() + text + "\n");
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        writeText(m_err, erased());
    }

private:
    // What takes the status line away, if one is shown.
    std::string erased()
    {
        if (!m_statusShown)
            return {};
        m_statusShown = false;
        if (m_inPlace)
            return "\r\033[K";
        const std::size_t width = std::exchange(m_shownWidth, 0);
        return "\r" + std::string(width, ' ') + "\r";
    }
    // The columns a line takes: one a character.
    static std::size_t widthOf(std::string_view text)
    {
        std::size_t n = 0;
        for (const char c : text)
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    }

    std::FILE* m_err;
    bool m_progress;
    bool m_inPlace;
    std::mutex m_mutex;
    bool m_statusShown = false;
    std::size_t m_shownWidth = 0;
};

// The phase on the status line, with what the reducer and the writer count
// in it: the same counts the window's progress dialog shows.
class StatusLine final : public Progress {
public:
    StatusLine(Console& console, const std::string& name, bool shown)
        : m_console(console), m_name(name), m_shown(shown)
    {}
    void begin(std::string_view phase) override
    {
        m_phase = std::string(phase) + "…";
        if (m_shown)
            m_console.status(m_name + ": " + m_phase);
    }
    void advance(std::size_t done, std::size_t total, Unit unit) override
    {
        if (m_shown)
            m_console.status(m_name + ": " + m_phase + " " + progressText(done, total, unit));
    }
    void end() override {}

private:
    Console& m_console;
    const std::string& m_name;
    bool m_shown;
    std::string m_phase;
};

// Prints the lines of one listing's outcome: its summary (with `quiet`, only
// when it was not converted), its notes, and what was off in it, named by
// `name` under `quiet`.
inline void printOutcome(Console& console, const Outcome& outcome, const std::string& name,
                         bool quiet)
{
    if (!outcome.converted || !quiet)
        console.line(outcome.summary);
    if (!quiet)
        for (const std::string& note : outcome.notes)
            console.line("  " + note);
    for (const std::string& finding : outcome.findings)
        console.line(quiet ? name + ": " + finding : "  " + finding);
}

} // namespace patchsheet::convert
