#include "common/widepath.h"
#include "sheetfile/signalcleanup.h"

#include <map>
#include <mutex>
#include <utility>
#include <windows.h>

namespace patchsheet::sheetfile {
namespace {

struct Armed {
    std::wstring path;
    bool folder = false; // removed whole, else deleted
};

// The console's handler runs on a thread of its own while the others go on,
// so a lock (not a signal's fixed table) keeps the table whole.
std::mutex g_lock;
std::map<int, Armed> g_armed;
int g_next = 0;

// Removes the file at `path` at once, even while it is open (its writer
// shares deletion): with POSIX semantics the name goes now, not when the last
// handle closes, so that its folder can go too. Where the file system has no
// such removal, once the file is closed.
void removeFile(const std::wstring& path)
{
    // FileDispositionInfoEx, which the headers give only to a later Windows 10 than targeted.
    constexpr auto kDispositionEx =
        static_cast<FILE_INFO_BY_HANDLE_CLASS>(FileIdExtdDirectoryRestartInfo + 1);
    const HANDLE file =
        ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        FILE_DISPOSITION_INFO_EX now{};
        now.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                    FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
        const bool removed =
            ::SetFileInformationByHandle(file, kDispositionEx, &now, sizeof now) != 0;
        ::CloseHandle(file);
        if (removed)
            return;
    }
    ::DeleteFileW(path.c_str());
}

// Empties and removes the folder at `path`, and the folders in it to `depth`
// levels. A link to a folder is removed, never followed.
void removeFolderWhole(const std::wstring& path, int depth)
{
    // Another program still writing there may add a file after the folder was
    // emptied: emptied again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring inner = path + L"\\" + name;
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
                    ::SetFileAttributesW(inner.c_str(),
                                         found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                    removeFile(inner);
                else if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || depth == 0)
                    ::RemoveDirectoryW(inner.c_str());
                else
                    removeFolderWhole(inner, depth - 1);
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        if (::RemoveDirectoryW(path.c_str()) || ::GetLastError() != ERROR_DIR_NOT_EMPTY)
            return;
    }
}

BOOL WINAPI onConsoleEvent(DWORD)
{
    // The lock is kept to the end: no other thread arms a file after this.
    g_lock.lock();
    for (const auto& [slot, armed] : g_armed) {
        if (armed.folder)
            removeFolderWhole(armed.path, 4);
        else
            removeFile(armed.path);
    }
    // Windows' own handler ends the program so too; Wine's would end it with 0.
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}

int arm(const std::string& path, bool folder)
{
    std::wstring wide = widePath(path);
    const std::lock_guard<std::mutex> locked(g_lock);
    static const bool installed = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    (void)installed;
    const int slot = g_next++;
    g_armed.emplace(slot, Armed{std::move(wide), folder});
    return slot;
}

void disarm(int slot)
{
    if (slot < 0)
        return;
    const std::lock_guard<std::mutex> locked(g_lock);
    g_armed.erase(slot);
}

} // namespace

RemovedOnSignal::RemovedOnSignal(const std::string& path) : m_slot(arm(path, false)) {}

RemovedOnSignal::~RemovedOnSignal()
{
    disarm(m_slot);
}

FolderRemovedWhole::FolderRemovedWhole(std::string path)
    : m_path(std::move(path)), m_slot(arm(m_path, true))
{}

FolderRemovedWhole::~FolderRemovedWhole()
{
    // Removed before the slot is let go, so that a console event between the two finds it gone.
    removeFolderWhole(widePath(m_path), 4);
    disarm(m_slot);
}

CleanupHeldOff::CleanupHeldOff()
{
    g_lock.lock();
}

CleanupHeldOff::~CleanupHeldOff()
{
    g_lock.unlock();
}

} // namespace patchsheet::sheetfile
