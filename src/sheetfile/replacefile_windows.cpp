// rand_s, for the temporary's name.
#define _CRT_RAND_S

#include "common/widepath.h"
#include "sheetfile/replacefile.h"
#include "sheetfile/signalcleanup.h"
#include "sheetfile/systemtext.h"

#include <atomic>
#include <cstdlib>
#include <windows.h>

namespace patchsheet::sheetfile {
namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle()
    {
        if (isOpen())
            ::CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

const char* const kOpenElsewhere = "it is open in another program";

std::atomic<ChangeFault> g_changeFault{nullptr};

int injectedFault(const char* change)
{
    const ChangeFault fault = g_changeFault.load(std::memory_order_relaxed);
    return fault != nullptr ? fault(change) : 0;
}

std::string exists()
{
    return "a file of that name exists already";
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The name `path` gives its file within its folder.
std::string nameOf(const std::string& path)
{
    const std::size_t last = path.find_last_of("/\\");
    if (last != std::string::npos)
        return path.substr(last + 1);
    return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
}

std::string joined(const std::string& folder, const std::string& name)
{
    const bool bare =
        folder.empty() || isSeparator(folder.back()) || (folder.size() == 2 && folder[1] == ':');
    return bare ? folder + name : folder + "\\" + name;
}

// Names that are a device in every folder, whatever extension follows them.
bool isDeviceName(const std::string& path)
{
    std::string name = nameOf(path);
    name = name.substr(0, name.find_first_of(".:"));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (name == device)
            return true;
    if (name.rfind("COM", 0) != 0 && name.rfind("LPT", 0) != 0)
        return false;
    const std::string number = name.substr(3);
    // A digit, or the superscripts one, two and three.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string characterDevice()
{
    return "it is a character device, not a regular file";
}

// A pipe is known by its name: opening it to ask would take one of its
// instances from the program that serves it.
bool isPipeName(const std::string& path)
{
    std::string start = path.substr(0, 9);
    for (char& c : start)
        c = c == '/' ? '\\' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return start == "\\\\.\\pipe\\" || start == "\\\\?\\pipe\\";
}

// Whether another program holds the file at `wide` open without letting it
// be removed, which a replace needs.
bool heldElsewhere(const std::wstring& wide)
{
    const Handle probe(::CreateFileW(wide.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
    const DWORD e = probe.isOpen() ? 0 : ::GetLastError();
    return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION;
}

// Why the file at `wide`, whose attributes are `attributes`, may not be
// replaced now, though it is a regular file.
std::optional<std::string> whyNotNow(const std::wstring& wide, DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return std::string("it is marked read-only");
    if (heldElsewhere(wide))
        return std::string(kOpenElsewhere);
    return std::nullopt;
}

// Why no file can be made in `folder`, from the code the attempt failed with.
std::string whyNoFileIn(const std::string& folder, DWORD code)
{
    std::string why = systemErrorText(code);
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) {
        const DWORD attributes = ::GetFileAttributesW(widePath(folder).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            why = systemErrorText(ERROR_DIRECTORY);
    }
    return "no file can be created in its folder (" + why + ")";
}

// Six letters or digits, as the POSIX build's temporaries have.
std::string randomSuffix()
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        unsigned value = 0;
        if (::rand_s(&value) != 0)
            value = ::GetCurrentProcessId() * 2654435761u + ::GetTickCount() + ++counter * 40503u;
        suffix += kLetters[value % (sizeof kLetters - 1)];
    }
    return suffix;
}

// The new file at `temporary` is complete: its attributes become those it is
// to have (`attributes`, or a new file's: its own without the hidden mark) and
// it reaches the disk.
bool finishFile(const std::wstring& temporary, DWORD attributes, std::string& error)
{
    const Handle file(::CreateFileW(temporary.c_str(),
                                    GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                    kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    FILE_BASIC_INFO basic{};
    if (!file.isOpen() ||
        !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic)) {
        error = lastErrorText();
        return false;
    }
    if (!::FlushFileBuffers(file.get())) {
        error = lastErrorText();
        return false;
    }
    if (attributes == 0)
        attributes = basic.FileAttributes & ~FILE_ATTRIBUTE_HIDDEN;
    // Times of 0 are left as they are.
    FILE_BASIC_INFO changed{};
    changed.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (const int e = injectedFault("attributes")) {
        error = systemErrorText(static_cast<std::uint32_t>(e));
        return false;
    }
    if (!::SetFileInformationByHandle(file.get(), FileBasicInfo, &changed, sizeof changed)) {
        error = lastErrorText();
        return false;
    }
    return true;
}

// What a replaced file's attributes leave to the new one: it stays hidden or a
// system file if it was, and is marked as changed since the last backup.
DWORD keptAttributes(DWORD old)
{
    return (old &
            (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
           FILE_ATTRIBUTE_ARCHIVE;
}

// Puts the complete file at `temporary` in place as `target`, looked at again
// as it may have changed during the write. `keepTemporary` is set when the
// old file went but the new one could not take its name: it is all there is.
ReplaceResult place(const std::string& temporary, const std::string& target,
                    const ReplaceOptions& options, std::string& error, bool& keepTemporary)
{
    keepTemporary = false;
    if (std::optional<std::string> notAFile = whyNotReplaceable(target)) {
        error = *notAFile;
        return ReplaceResult::Failed;
    }
    const std::wstring wideTemporary = widePath(temporary);
    const std::wstring wideTarget = widePath(target);
    const DWORD old = ::GetFileAttributesW(wideTarget.c_str());
    const bool replacing = old != INVALID_FILE_ATTRIBUTES;
    if (replacing && !options.mayReplace) {
        error = exists();
        return ReplaceResult::TargetExists;
    }
    if (replacing) {
        if (std::optional<std::string> refused = whyNotNow(wideTarget, old)) {
            error = *refused;
            return ReplaceResult::Failed;
        }
    }
    if (!finishFile(wideTemporary, replacing ? keptAttributes(old) : 0, error))
        return ReplaceResult::Failed;
    // Ctrl+C now waits for the move: a new file removed halfway into
    // ReplaceFileW could take the old one with it.
    const CleanupHeldOff heldOff;

    if (!replacing) {
        // Without MOVEFILE_REPLACE_EXISTING a file that appeared meanwhile is not clobbered.
        if (::MoveFileExW(wideTemporary.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH))
            return ReplaceResult::Written;
        const DWORD e = ::GetLastError();
        if (e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS) {
            error = systemErrorText(e);
            return ReplaceResult::Failed;
        }
        if (!options.mayReplace) {
            error = exists();
            return ReplaceResult::TargetExists;
        }
        if (std::optional<std::string> notAFile = whyNotReplaceable(target)) {
            error = *notAFile;
            return ReplaceResult::Failed;
        }
    }
    // A scanner that looks into the new file just closed (Defender does) holds
    // it a moment: tried again a few times, unless a program holds the target.
    for (int attempt = 0;; ++attempt) {
        // ReplaceFileW keeps the old file's ACL, creation time and short name.
        if (::ReplaceFileW(wideTarget.c_str(), wideTemporary.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                           nullptr))
            return ReplaceResult::Written;
        if (::GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            // The old file is gone, the new one still under its own name.
            if (::MoveFileExW(wideTemporary.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH))
                return ReplaceResult::Written;
            keepTemporary = true;
            error = "the old file was removed, and the new one could not take its name (" +
                    lastErrorText() + "): it is " + temporary;
            return ReplaceResult::Failed;
        }
        // A file system without it (some network shares) still renames over a file.
        if (::MoveFileExW(wideTemporary.c_str(), wideTarget.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return ReplaceResult::Written;
        const DWORD e = ::GetLastError();
        if (heldElsewhere(wideTarget)) {
            error = kOpenElsewhere;
            return ReplaceResult::Failed;
        }
        const bool busy =
            e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION || e == ERROR_ACCESS_DENIED;
        if (!busy || attempt == 3) {
            error = systemErrorText(e);
            return ReplaceResult::Failed;
        }
        ::Sleep(100);
    }
}

// The new file as ".NAME.XXXXXX" beside the target, hidden from the start.
ReplaceResult writeHidden(const std::string& target, const std::string& folder,
                          const WriteFile& write, std::string& error, const ReplaceOptions& options)
{
    const std::string prefix = joined(folder, "." + nameOf(target) + ".");
    std::string temporary;
    std::optional<RemovedOnSignal> removed;
    for (int attempt = 0;; ++attempt) {
        temporary = prefix + randomSuffix();
        // Armed before it exists, so that an interrupt finds every file made.
        removed.emplace(temporary);
        const Handle file(::CreateFileW(widePath(temporary).c_str(), GENERIC_WRITE, kShareAll,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (file.isOpen())
            break;
        const DWORD e = ::GetLastError();
        removed.reset();
        if ((e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) || attempt == 100) {
            error = whyNoFileIn(folder, e);
            return ReplaceResult::Failed;
        }
    }
    std::string writeError;
    ReplaceResult result = ReplaceResult::Failed;
    bool keepTemporary = false;
    if (!write(temporary, writeError))
        error = writeError.empty() ? "the file could not be written" : writeError;
    else
        result = place(temporary, target, options, error, keepTemporary);
    if (result != ReplaceResult::Written && !keepTemporary)
        ::DeleteFileW(widePath(temporary).c_str());
    return result;
}

// For a writer that is another program: the target's own name in a hidden
// folder made for this save, removed whole once the file is out of it.
ReplaceResult writeInOwnFolder(const std::string& target, const std::string& folder,
                               const WriteFile& write, std::string& error,
                               const ReplaceOptions& options)
{
    const std::string prefix = joined(folder, "." + nameOf(target) + ".");
    std::string own;
    for (int attempt = 0;; ++attempt) {
        own = prefix + randomSuffix();
        if (::CreateDirectoryW(widePath(own).c_str(), nullptr))
            break;
        const DWORD e = ::GetLastError();
        if (e != ERROR_ALREADY_EXISTS || attempt == 100) {
            error = whyNoFileIn(folder, e);
            return ReplaceResult::Failed;
        }
    }
    const FolderRemovedWhole removed(own);
    ::SetFileAttributesW(widePath(own).c_str(), FILE_ATTRIBUTE_HIDDEN);
    const std::string temporary = joined(own, nameOf(target));
    std::string writeError;
    if (!write(temporary, writeError)) {
        error = writeError.empty() ? "the file could not be written" : writeError;
        return ReplaceResult::Failed;
    }
    bool keepTemporary = false;
    const ReplaceResult result = place(temporary, target, options, error, keepTemporary);
    // Nothing survives the folder: the new file is moved out of it first.
    if (keepTemporary) {
        const std::string beside = prefix + randomSuffix();
        if (::MoveFileExW(widePath(temporary).c_str(), widePath(beside).c_str(), 0))
            error.replace(error.size() - temporary.size(), temporary.size(), beside);
    }
    return result;
}

} // namespace

void setChangeFaultForTesting(ChangeFault fault)
{
    g_changeFault.store(fault, std::memory_order_relaxed);
}

std::string resolveLink(const std::string& path)
{
    const Handle file(::CreateFileW(widePath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.isOpen())
        return path;
    std::wstring final(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return path;
        if (length < final.size()) {
            final.resize(length);
            break;
        }
        final.assign(length + 1, L'\0');
    }
    // The same file under the name given (a folder's other spelling aside) is
    // written as given; another name is where a link led.
    std::string resolved = utf8Text(final);
    if (resolved.rfind("\\\\?\\UNC\\", 0) == 0)
        resolved = "\\\\" + resolved.substr(8);
    else if (resolved.rfind("\\\\?\\", 0) == 0)
        resolved = resolved.substr(4);
    const std::wstring given = wideText(nameOf(path));
    const std::wstring found = wideText(nameOf(resolved));
    if (::CompareStringOrdinal(given.c_str(), static_cast<int>(given.size()), found.c_str(),
                               static_cast<int>(found.size()), TRUE) == CSTR_EQUAL)
        return path;
    return resolved;
}

std::optional<std::string> whyNotReplaceable(const std::string& path)
{
    if (isDeviceName(path))
        return characterDevice();
    if (isPipeName(path))
        return std::string("it is a FIFO (a named pipe), not a regular file");
    const std::wstring wide = widePath(path);
    const Handle file(::CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.isOpen()) {
        const DWORD e = ::GetLastError();
        // Not followed: a link itself, or something that will not open.
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return std::nullopt; // nothing there; a path that cannot be reached fails the write
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND))
            return std::string("it is a symbolic link to something that does not exist");
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return std::string("a folder of that name is in the way");
        return std::nullopt;
    }
    switch (::GetFileType(file.get())) {
    case FILE_TYPE_CHAR:
        return characterDevice();
    case FILE_TYPE_PIPE:
        return std::string("it is a FIFO (a named pipe), not a regular file");
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(file.get(), &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return std::string("a folder of that name is in the way");
        return std::nullopt;
    }
    default:
        return std::string("it is not a regular file");
    }
}

bool writeBesideAndRename(const std::string& target, const WriteFile& write, std::string& error)
{
    return writeBesideAndRename(target, write, error, {}) == ReplaceResult::Written;
}

ReplaceResult writeBesideAndRename(const std::string& target, const WriteFile& write,
                                   std::string& error, const ReplaceOptions& options)
{
    if (std::optional<std::string> notAFile = whyNotReplaceable(target)) {
        error = *notAFile;
        return ReplaceResult::Failed;
    }
    const std::wstring wide = widePath(target);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!options.mayReplace) {
            error = exists();
            return ReplaceResult::TargetExists;
        }
        // Told before the work of writing, which would be lost.
        if (std::optional<std::string> refused = whyNotNow(wide, attributes)) {
            error = *refused;
            return ReplaceResult::Failed;
        }
    }
    const std::string folder = parentFolder(target);
    return options.namedTemporary ? writeInOwnFolder(target, folder, write, error, options)
                                  : writeHidden(target, folder, write, error, options);
}

} // namespace patchsheet::sheetfile
