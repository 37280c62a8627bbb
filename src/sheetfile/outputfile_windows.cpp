/*
 * Writes through Windows handles, each kept as an integer with -1 for none, and holds the first
 * failure in m_error. Appends to a file go through putAt at m_written, so appends and patches both
 * name their offset and do not depend on the handle's position. Standard output takes plain
 * sequential writes in smaller pieces.
 */
#include "common/widepath.h"
#include "sheetfile/outputfile.h"
#include "sheetfile/systemtext.h"

#include <algorithm>
#include <windows.h>

namespace patchsheet::sheetfile {
namespace {

HANDLE handleOf(std::intptr_t file)
{
    return reinterpret_cast<HANDLE>(file);
}

// A console takes a write of a few kilobytes at most on older Windows.
constexpr std::size_t kMostAtOnce = 1 << 20;
constexpr std::size_t kMostToStandardOutput = 32 << 10;

HANDLE openFile(const std::string& path)
{
    if (path == "-") {
        const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        HANDLE own = INVALID_HANDLE_VALUE;
        // GetStdHandle gives null without an error code when the process has no standard output,
        // so a code is set for the constructor's lastErrorText.
        if (out == nullptr || out == INVALID_HANDLE_VALUE) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return INVALID_HANDLE_VALUE;
        }
        // Closing the duplicate leaves the process's own handle open.
        if (!::DuplicateHandle(::GetCurrentProcess(), out, ::GetCurrentProcess(), &own, 0, FALSE,
                               DUPLICATE_SAME_ACCESS))
            return INVALID_HANDLE_VALUE;
        return own;
    }
    // Opened, then emptied: CREATE_ALWAYS refuses a hidden file (a temporary
    // made beside its target), and this keeps its attributes.
    const HANDLE file =
        ::CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A freshly opened handle stands at offset 0, so setting the end there drops the old content.
    if (file != INVALID_HANDLE_VALUE && !::SetEndOfFile(file)) {
        // CloseHandle may change the last error, so the code of the failed call is kept and put
        // back.
        const DWORD e = ::GetLastError();
        ::CloseHandle(file);
        ::SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

} // namespace

OutputFile::OutputFile(const std::string& path) : m_standardOutput(path == "-")
{
    const HANDLE file = openFile(path);
    if (file == INVALID_HANDLE_VALUE)
        m_error = lastErrorText();
    else
        m_file = reinterpret_cast<std::intptr_t>(file);
}

OutputFile::~OutputFile()
{
    if (m_file != -1)
        ::CloseHandle(handleOf(m_file));
}

void OutputFile::closeFile()
{
    if (m_file != -1) {
        if (!::CloseHandle(handleOf(m_file)) && m_error.empty())
            m_error = lastErrorText();
        m_file = -1;
    }
}

void OutputFile::putAt(std::uint64_t offset, std::string_view bytes)
{
    while (!bytes.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        // An offset of 5 GiB, 0x140000000, becomes OffsetHigh 1 and Offset 0x40000000.
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        ::SetLastError(0);
        if (!::WriteFile(handleOf(m_file), bytes.data(),
                         static_cast<DWORD>(std::min(bytes.size(), kMostAtOnce)), &n, &at) ||
            n == 0) {
            m_error = lastErrorText();
            return;
        }
        bytes.remove_prefix(n);
        offset += n;
    }
}

void OutputFile::put(std::string_view bytes)
{
    if (m_file == -1 || !m_error.empty())
        return;
    // A file is written at the offsets it has reached, so that a patch
    // elsewhere moves nothing; standard output as it comes.
    if (!m_standardOutput) {
        putAt(m_written, bytes);
        // After a failure m_written stays as it was; the error stops any later append from using
        // it.
        if (m_error.empty())
            m_written += bytes.size();
        return;
    }
    // 100 KiB goes out as three pieces of 32 KiB and one of 4 KiB, when each is taken whole.
    while (!bytes.empty()) {
        DWORD n = 0;
        ::SetLastError(0);
        if (!::WriteFile(handleOf(m_file), bytes.data(),
                         static_cast<DWORD>(std::min(bytes.size(), kMostToStandardOutput)), &n,
                         nullptr) ||
            n == 0) {
            m_error = lastErrorText();
            return;
        }
        bytes.remove_prefix(n);
        m_written += n;
    }
}

} // namespace patchsheet::sheetfile
