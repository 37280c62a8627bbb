#include "common/widepath.h"
#include "convert/convert.h"
#include "convert/terminal.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// The arguments after the program's name, as the user typed them, in UTF-8.
std::vector<std::string> arguments()
{
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; words && i < count; ++i)
        args.push_back(patchsheet::utf8Text(words[i]));
    ::LocalFree(words);
    return args;
}

// Started from Explorer (listings dropped onto the program): the console
// window is this process's alone and closes with it, so the lines wait to be
// read. Never from a prompt, a script or with an option.
bool waitsToBeRead(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (arg.starts_with("-"))
            return false;
    DWORD processes[2];
    DWORD mode = 0;
    return ::GetConsoleProcessList(processes, 2) == 1 &&
           ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void waitForEnter()
{
    // What was typed before the question does not answer it.
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::FlushConsoleInputBuffer(input);
    patchsheet::convert::writeText(stdout, "Press Enter to close this window.\n");
    wchar_t typed[64];
    DWORD n = 0;
    // The console gives back a line once Enter ends it.
    while (::ReadConsoleW(input, typed, 64, &n, nullptr) && n > 0)
        if (std::wstring_view(typed, n).find(L'\n') != std::wstring_view::npos ||
            std::wstring_view(typed, n).find(L'\r') != std::wstring_view::npos)
            break;
}

} // namespace

int main()
{
    // The CSV of "-o -" and a listing from "-" pass as bytes; lines get
    // their CRs where they are written.
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    const std::vector<std::string> args = arguments();
    const int status = patchsheet::convert::runCommand(args);
    if (waitsToBeRead(args))
        waitForEnter();
    return status;
}
