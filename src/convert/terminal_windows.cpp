/*
 * Brings UTF-8 text to a Windows console as UTF-16 and to a pipe or file as bytes, with "\r\n"
 * ending lines in both. For the status line it turns on the console's escape sequences where they
 * are refused by default, and remembers the earlier mode in two globals so that it can be put back
 * at exit.
 */
#include "common/files.h"
#include "common/widepath.h"
#include "convert/terminal.h"

#include <algorithm>
#include <cstdlib>
#include <io.h>
#include <string>
#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace patchsheet::convert {
namespace {

HANDLE handleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

// The console's mode before the status line changed it, given back at exit.
HANDLE g_changedConsole = INVALID_HANDLE_VALUE;
// Holds a mode only once g_changedConsole is set; both are globals because an atexit function
// takes no arguments.
DWORD g_modeBefore = 0;

void restoreConsoleMode()
{
    ::SetConsoleMode(g_changedConsole, g_modeBefore);
}

} // namespace

void writeText(std::FILE* stream, std::string_view text)
{
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    // What the stream still buffers must come out first, as WriteConsoleW goes past that buffer.
    std::fflush(stream);
    if (isTerminal(stream)) {
        const HANDLE console = handleOf(stream);
        const std::wstring wide = wideText(lines);
        // Some consoles take no more than about 64 KB at a time.
        constexpr std::size_t kPiece = 8192;
        bool written = true;
        // Counted in UTF-16 units: 20000 of them go out as 8192, 8192 and 3616.
        for (std::size_t at = 0; at < wide.size() && written; at += kPiece) {
            const std::size_t n = std::min(kPiece, wide.size() - at);
            DWORD done = 0;
            written = ::WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(n), &done,
                                      nullptr) != 0;
        }
        if (written)
            return;
    }
    // The stream is in binary mode: the bytes go out as they are.
    std::fwrite(lines.data(), 1, lines.size(), stream);
    std::fflush(stream);
}

bool redrawsInPlace(std::FILE* stream)
{
    const HANDLE console = handleOf(stream);
    DWORD mode = 0;
    // Fails for a pipe or a file, which has no console mode.
    if (!::GetConsoleMode(console, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    // Older consoles (before Windows 10) refuse the mode.
    if (!::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    // Only the first change is remembered and registered. A later call for the same console finds
    // the mode on and returns above, so the mode given back is the one found at the start.
    if (g_changedConsole == INVALID_HANDLE_VALUE) {
        g_changedConsole = console;
        g_modeBefore = mode;
        std::atexit(restoreConsoleMode);
    }
    return true;
}

std::string_view helpExamples()
{
    return "A LISTING may hold * and ?, which the program expands itself\n"
           "(C:\\listings\\*.xml); one that matches no file is not converted.\n"
           "Listings dropped onto patchsheet-convert.exe are converted beside themselves.\n"
           "Example: patchsheet-convert.exe --replace -d C:\\sheets C:\\listings\\*.xml\n"
           "Example: patchsheet-convert.exe --header --merge estate.xlsx site*.xml\n"
           "Example: patchsheet-convert.exe --columns name,bulletin,state site1.xml\n";
}

} // namespace patchsheet::convert
