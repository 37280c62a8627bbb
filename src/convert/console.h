#pragma once

#include "common/progress.h"
#include "convert/convert.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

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
    Console(std::FILE* err, bool progress) : m_err(err), m_progress(progress) {}

    bool showsProgress() const { return m_progress; }
    void status(const std::string& text)
    {
        const std::lock_guard lock(m_mutex);
        std::fprintf(m_err, "\r\033[K%s", text.c_str());
        std::fflush(m_err);
        m_statusShown = true;
    }
    void line(const std::string& text)
    {
        const std::lock_guard lock(m_mutex);
        if (m_statusShown)
            std::fputs("\r\033[K", m_err);
        m_statusShown = false;
        std::fprintf(m_err, "%s\n", text.c_str());
        std::fflush(m_err);
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        if (m_statusShown)
            std::fputs("\r\033[K", m_err);
        m_statusShown = false;
        std::fflush(m_err);
    }

private:
    std::FILE* m_err;
    bool m_progress;
    std::mutex m_mutex;
    bool m_statusShown = false;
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
