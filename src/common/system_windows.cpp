/*
 * Answers through Win32 calls and the C runtime; paths cross between UTF-8 and UTF-16 in
 * widePath() and utf8Text().
 */
#include "common/system.h"
#include "common/widepath.h"

#include <windows.h>

namespace patchsheet {

FileMode modeForNewFile()
{
    // A new file takes its folder's permissions; there is no umask to ask.
    return 0666;
}

std::string kernelFileText(const std::string& path)
{
    std::string text;
    const HANDLE file =
        ::CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char chunk[4096];
    DWORD n = 0;
    // A read error ends the loop just as the end of the file does, keeping the text read so far.
    while (::ReadFile(file, chunk, sizeof chunk, &n, nullptr) && n > 0)
        text.append(chunk, n);
    ::CloseHandle(file);
    return text;
}

std::string temporaryFolder()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
    // When the buffer is too small, n is the size needed, not the length of a path.
    if (n == 0 || n > MAX_PATH)
        return ".";
    std::wstring_view wide(folder, n);
    if (wide.size() > 3 && wide.back() == L'\\') // "C:\" keeps its own
        wide.remove_suffix(1);
    return utf8Text(wide);
}

bool calendarTime(std::time_t when, bool utc, std::tm& out)
{
    return (utc ? ::gmtime_s(&out, &when) : ::localtime_s(&out, &when)) == 0;
}

} // namespace patchsheet
