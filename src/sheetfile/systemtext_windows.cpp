#include "common/widepath.h"
#include "sheetfile/systemtext.h"

#include <cstring>
#include <windows.h>

namespace patchsheet::sheetfile {
namespace {

// The failures a user meets most, in the words the POSIX build gives them,
// so that a message reads the same on both systems.
const char* posixWords(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return "No such file or directory";
    case ERROR_ACCESS_DENIED:
        return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "No space left on device";
    case ERROR_WRITE_PROTECT:
        return "Read-only file system";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return "File exists";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return "Cannot allocate memory";
    case ERROR_FILENAME_EXCED_RANGE:
        return "File name too long";
    case ERROR_DIRECTORY:
        return "Not a directory";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return "Broken pipe";
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
        return "Input/output error";
    // Another program holds the file open without sharing it.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "it is open in another program";
    default:
        return nullptr;
    }
}

} // namespace

std::string errnoText(int number)
{
    return std::strerror(number);
}

std::string systemErrorText(std::uint32_t code)
{
    if (const char* words = posixWords(code))
        return words;
    wchar_t* text = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // In English where the system has it, as every other word of the program is.
    DWORD length =
        ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                         reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0)
        length = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0,
                                  nullptr);
    std::wstring words = length != 0 ? std::wstring(text, length) : std::wstring();
    ::LocalFree(text);
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' ||
                              words.back() == L' ' || words.back() == L'.'))
        words.pop_back();
    if (words.empty())
        return "system error " + std::to_string(code);
    return utf8Text(words);
}

std::string lastErrorText()
{
    const DWORD code = ::GetLastError();
    return code != 0 ? systemErrorText(code) : std::string("input/output error");
}

std::string parentFolder(const std::string& path)
{
    const std::size_t last = path.find_last_of("/\\");
    // "C:book.xlsx" is in drive C's current folder.
    if (last == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string(".");
    // The root keeps its separator ("C:\", "\"); separators doubled count once.
    std::size_t end = last;
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\'))
        --end;
    if (end == 0 || (end == 2 && path[1] == ':'))
        return path.substr(0, end + 1);
    return path.substr(0, end);
}

} // namespace patchsheet::sheetfile
