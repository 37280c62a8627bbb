// Replacing a file on Windows: the temporary hidden while it is written and
// gone after, a target another program holds open refused with the old file
// unharmed (held by holdopen.exe), device names and folders refused, a path
// over 260 characters, a new target never put over one that appeared, and the
// folder made for a writer that is another program.

#include "common/widepath.h"
#include "sheetfile/outputfile.h"
#include "sheetfile/replacefile.h"
#include "sheetfile/systemtext.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <windows.h>

namespace patchsheet::sheetfile {
namespace {

DWORD attributesOf(const std::string& path)
{
    return ::GetFileAttributesW(widePath(path).c_str());
}

std::string contentOf(const std::string& path)
{
    const HANDLE file = ::CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string content(1 << 16, '\0');
    DWORD n = 0;
    ::ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &n, nullptr);
    ::CloseHandle(file);
    content.resize(n);
    return content;
}

WriteFile writing(const std::string& content)
{
    return [content](const std::string& path, std::string& error) {
        OutputFile file(path);
        file.write(content);
        return file.close(error);
    };
}

void put(const std::string& path, const std::string& content)
{
    std::string error;
    ASSERT_TRUE(writing(content)(path, error)) << path << ": " << error;
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((widePath(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = utf8Text(found.cFileName);
        if (name != "." && name != "..")
            names.insert(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

void removeAll(const std::string& path)
{
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::SetFileAttributesW(widePath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(widePath(path).c_str());
        return;
    }
    for (const std::string& name : namesIn(path))
        removeAll(path + "\\" + name);
    ::RemoveDirectoryW(widePath(path).c_str());
}

// The folder of this test program, where holdopen.exe is built beside it.
std::string programFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return utf8Text(folder.substr(0, folder.find_last_of(L"\\/")));
}

// Another program holding a file open, sharing nothing or reading only.
class Holder {
public:
    Holder(const std::string& path, const char* share)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!::CreatePipe(&m_output, &write, &inherit, 0))
            return;
        ::SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command = L"\"" + widePath(programFolder() + "\\holdopen.exe") + L"\" \"" +
                               widePath(path) + L"\" " + wideText(share);
        PROCESS_INFORMATION process{};
        const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                              nullptr, nullptr, &startup, &process);
        ::CloseHandle(write);
        if (!started)
            return;
        ::CloseHandle(process.hThread);
        m_process = process.hProcess;
        char said[64] = {};
        DWORD n = 0;
        ::ReadFile(m_output, said, sizeof said - 1, &n, nullptr);
        m_said = std::string(said, n);
    }
    ~Holder()
    {
        if (m_process != nullptr) {
            ::TerminateProcess(m_process, 0);
            ::WaitForSingleObject(m_process, INFINITE);
            ::CloseHandle(m_process);
        }
        if (m_output != nullptr)
            ::CloseHandle(m_output);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool holds() const { return m_said.rfind("held", 0) == 0; }
    const std::string& said() const { return m_said; }

private:
    HANDLE m_process = nullptr;
    HANDLE m_output = nullptr;
    std::string m_said;
};

ReplaceOptions named(bool named)
{
    ReplaceOptions options;
    options.namedTemporary = named;
    return options;
}

class ReplaceFileWindowsTest : public ::testing::Test {
protected:
    ReplaceFileWindowsTest()
    {
        wchar_t base[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, base);
        m_dir = utf8Text(base) + "replacefile-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(++s_count);
        ::CreateDirectoryW(widePath(m_dir).c_str(), nullptr);
    }
    void SetUp() override
    {
        // Wine hides every name with a leading dot unless told not to, as Windows never does.
        put(at(".shown"), "");
        ASSERT_EQ(attributesOf(at(".shown")) & FILE_ATTRIBUTE_HIDDEN, 0u)
            << "this Wine prefix hides every dot file: set ShowDotFiles to Y under "
               "HKCU\\Software\\Wine";
        removeAll(at(".shown"));
    }
    ~ReplaceFileWindowsTest() override
    {
        setChangeFaultForTesting(nullptr);
        removeAll(m_dir);
    }
    std::string at(const std::string& name) const { return m_dir + "\\" + name; }

    std::string m_dir;
    static inline int s_count = 0;
};

// The new file is written as ".NAME.XXXXXX", hidden, beside the target (or
// under the target's name in a hidden folder of that name), and takes the
// target's place only once it is complete: replaced and new alike, nothing
// is left beside it and the file it became is not hidden.
TEST_F(ReplaceFileWindowsTest, theNewFileIsHiddenWhileWrittenThenTakesThePlace)
{
    for (const bool inFolder : {false, true}) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(inFolder ? "in a folder of its own" : "beside it") +
                         (replacing ? ", replacing" : ", new"));
            const std::string target = at("book.xlsx");
            if (replacing)
                put(target, "OLD");
            std::string given;
            bool hidden = false;
            std::string targetDuringWrite;
            const WriteFile write = [&](const std::string& path, std::string& error) {
                given = path;
                const std::string hiddenOne = inFolder ? path.substr(0, path.rfind('\\')) : path;
                hidden = (attributesOf(hiddenOne) & FILE_ATTRIBUTE_HIDDEN) != 0;
                targetDuringWrite = contentOf(target);
                return writing("NEW")(path, error);
            };
            std::string error;
            ASSERT_EQ(writeBesideAndRename(target, write, error, named(inFolder)),
                      ReplaceResult::Written)
                << error;
            EXPECT_TRUE(hidden) << given;
            EXPECT_EQ(targetDuringWrite, replacing ? "OLD" : "<missing>");
            const std::string temporary = inFolder ? given.substr(0, given.rfind('\\')) : given;
            const std::string name = temporary.substr(temporary.rfind('\\') + 1);
            EXPECT_EQ(temporary.substr(0, temporary.rfind('\\')), m_dir);
            EXPECT_EQ(name.rfind(".book.xlsx.", 0), 0u) << name;
            EXPECT_EQ(name.size(), std::string(".book.xlsx.XXXXXX").size()) << name;
            if (inFolder) {
                EXPECT_EQ(given.substr(given.rfind('\\') + 1), "book.xlsx");
            }
            EXPECT_EQ(contentOf(target), "NEW");
            EXPECT_EQ(attributesOf(target) & FILE_ATTRIBUTE_HIDDEN, 0u);
            EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"book.xlsx"});
            removeAll(target);
        }
    }
}

// A replaced file marked hidden stays so; one marked read-only is refused.
TEST_F(ReplaceFileWindowsTest, aReplacedFileKeepsItsHiddenMarkAndReadOnlyIsRefused)
{
    const std::string target = at("book.xlsx");
    put(target, "OLD");
    ::SetFileAttributesW(widePath(target).c_str(), FILE_ATTRIBUTE_HIDDEN);
    std::string error;
    ASSERT_TRUE(writeBesideAndRename(target, writing("NEW"), error)) << error;
    EXPECT_EQ(contentOf(target), "NEW");
    EXPECT_NE(attributesOf(target) & FILE_ATTRIBUTE_HIDDEN, 0u);

    ::SetFileAttributesW(widePath(target).c_str(), FILE_ATTRIBUTE_READONLY);
    bool written = false;
    const WriteFile write = [&](const std::string& path, std::string& e) {
        written = true;
        return writing("NEWER")(path, e);
    };
    EXPECT_FALSE(writeBesideAndRename(target, write, error));
    EXPECT_EQ(error, "it is marked read-only");
    EXPECT_FALSE(written) << "refused before the work of writing";
    EXPECT_EQ(contentOf(target), "NEW");
    EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"book.xlsx"});
}

// A target another program holds open without letting it go (sharing
// nothing, or reading only, as Excel holds a workbook) is refused whether it
// was held before the write or taken during it; the old file is unharmed
// and no temporary is left.
TEST_F(ReplaceFileWindowsTest, aTargetHeldOpenElsewhereIsRefusedAndTheOldFileUnharmed)
{
    const std::string target = at("site1.xlsx");
    for (const char* share : {"none", "read"}) {
        for (const bool inFolder : {false, true}) {
            SCOPED_TRACE(std::string("sharing ") + share + (inFolder ? ", in a folder" : ""));
            put(target, "OLD");
            {
                const Holder holder(target, share);
                ASSERT_TRUE(holder.holds()) << holder.said();
                bool written = false;
                const WriteFile write = [&](const std::string& path, std::string& error) {
                    written = true;
                    return writing("NEW")(path, error);
                };
                std::string error;
                EXPECT_EQ(writeBesideAndRename(target, write, error, named(inFolder)),
                          ReplaceResult::Failed);
                EXPECT_EQ(error, "it is open in another program");
                EXPECT_FALSE(written) << "refused before the work of writing";
            }
            std::optional<Holder> holder;
            const WriteFile takenMeanwhile = [&](const std::string& path, std::string& error) {
                holder.emplace(target, share);
                return holder->holds() && writing("NEW")(path, error);
            };
            std::string error;
            EXPECT_EQ(writeBesideAndRename(target, takenMeanwhile, error, named(inFolder)),
                      ReplaceResult::Failed);
            EXPECT_EQ(error, "it is open in another program");
            holder.reset();
            EXPECT_EQ(contentOf(target), "OLD");
            EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"site1.xlsx"});
        }
    }
}

struct NotAFileCase {
    const char* name;
    const char* target; // in the test's folder, or as it stands when it has a backslash
    const char* why;
};

void PrintTo(const NotAFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class NotAFile : public ReplaceFileWindowsTest,
                 public ::testing::WithParamInterface<NotAFileCase> {};

// A device name in any folder and with any extension, a folder and a pipe
// are refused in the words the POSIX build gives, and nothing is written.
TEST_P(NotAFile, isRefusedAndNothingWritten)
{
    const NotAFileCase& c = GetParam();
    const std::string target =
        std::string(c.target).find('\\') != std::string::npos ? c.target : at(c.target);
    ::CreateDirectoryW(widePath(at("folder.csv")).c_str(), nullptr);
    const HANDLE pipe = ::CreateNamedPipeW(L"\\\\.\\pipe\\patchsheet-replacefile",
                                           PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr);
    const std::set<std::string> before = namesIn(m_dir);
    EXPECT_EQ(whyNotReplaceable(target).value_or("<replaceable>"), c.why);
    for (const bool mayReplace : {false, true}) {
        bool written = false;
        const WriteFile write = [&](const std::string& path, std::string& error) {
            written = true;
            return writing("NEW")(path, error);
        };
        ReplaceOptions options;
        options.mayReplace = mayReplace;
        std::string error;
        EXPECT_EQ(writeBesideAndRename(target, write, error, options), ReplaceResult::Failed);
        EXPECT_EQ(error, c.why);
        EXPECT_FALSE(written);
        EXPECT_EQ(namesIn(m_dir), before);
    }
    ::CloseHandle(pipe);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NotAFile,
    ::testing::Values(
        NotAFileCase{"nul", "NUL", "it is a character device, not a regular file"},
        NotAFileCase{"nul_bare", "\\NUL", "it is a character device, not a regular file"},
        NotAFileCase{"con", "CON", "it is a character device, not a regular file"},
        NotAFileCase{"con_with_an_extension", "con.xlsx",
                     "it is a character device, not a regular file"},
        NotAFileCase{"nul_with_two_extensions", "Nul.tar.csv",
                     "it is a character device, not a regular file"},
        NotAFileCase{"com1", "COM1.csv", "it is a character device, not a regular file"},
        NotAFileCase{"lpt9", "lpt9.xml", "it is a character device, not a regular file"},
        NotAFileCase{"conout", "CONOUT$", "it is a character device, not a regular file"},
        NotAFileCase{"folder", "folder.csv", "a folder of that name is in the way"},
        NotAFileCase{"pipe", "\\\\.\\pipe\\patchsheet-replacefile",
                     "it is a FIFO (a named pipe), not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names that only look like devices are files.
TEST_F(ReplaceFileWindowsTest, namesThatOnlyBeginAsADeviceDoAreFiles)
{
    for (const char* name :
         {"console.xlsx", "nul_1.csv", "com10.xml", "auxiliary.csv", "lpt.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(whyNotReplaceable(at(name)), std::nullopt);
        std::string error;
        EXPECT_TRUE(writeBesideAndRename(at(name), writing("NEW"), error)) << error;
        EXPECT_EQ(contentOf(at(name)), "NEW");
    }
}

// A path over 260 characters is written, replaced and its temporary removed.
TEST_F(ReplaceFileWindowsTest, aPathOverTwoHundredSixtyCharactersIsWrittenAndReplaced)
{
    std::string folder = m_dir;
    while (folder.size() < 280) {
        folder += "\\" + std::string(40, 'd');
        ASSERT_TRUE(::CreateDirectoryW(widePath(folder).c_str(), nullptr)) << folder;
    }
    const std::string target = folder + "\\" + std::string(30, 'b') + ".xlsx";
    ASSERT_GT(target.size(), 300u);
    for (const bool inFolder : {false, true}) {
        for (const char* content : {"NEW", "NEWER"}) {
            SCOPED_TRACE(content);
            std::string error;
            ASSERT_EQ(writeBesideAndRename(target, writing(content), error, named(inFolder)),
                      ReplaceResult::Written)
                << error;
            EXPECT_EQ(contentOf(target), content);
            EXPECT_EQ(namesIn(folder), std::set<std::string>{std::string(30, 'b') + ".xlsx"});
        }
    }
}

// Where a file appears in the test's hook, asked just before the new file takes its name.
std::string g_appearing;

// Not to replace: a file that stands there is refused before writing, and
// one that appears during the write is never overwritten.
TEST_F(ReplaceFileWindowsTest, aNewTargetNeverReplacesAFileThatAppearedMeanwhile)
{
    const std::string target = at("book.xlsx");
    ReplaceOptions options;
    options.mayReplace = false;
    for (const bool inFolder : {false, true}) {
        SCOPED_TRACE(inFolder ? "in a folder of its own" : "beside it");
        options.namedTemporary = inFolder;
        const WriteFile raced = [&](const std::string& path, std::string& error) {
            put(target, "THEIRS");
            return writing("OURS")(path, error);
        };
        std::string error;
        EXPECT_EQ(writeBesideAndRename(target, raced, error, options), ReplaceResult::TargetExists);
        EXPECT_EQ(error, "a file of that name exists already");
        EXPECT_EQ(contentOf(target), "THEIRS");
        EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"book.xlsx"});
        EXPECT_EQ(writeBesideAndRename(target, writing("OURS"), error, options),
                  ReplaceResult::TargetExists);
        EXPECT_EQ(contentOf(target), "THEIRS");
        removeAll(target);

        // Made after the last look, just before the new file takes the name.
        g_appearing = target;
        setChangeFaultForTesting([](const char*) {
            put(g_appearing, "THEIRS");
            return 0;
        });
        EXPECT_EQ(writeBesideAndRename(target, writing("OURS"), error, options),
                  ReplaceResult::TargetExists);
        setChangeFaultForTesting(nullptr);
        EXPECT_EQ(contentOf(target), "THEIRS");
        EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"book.xlsx"});
        removeAll(target);
    }
}

// A failure once the file is written (its attributes refused here) or in the
// write leaves the old file as it was and nothing beside it.
TEST_F(ReplaceFileWindowsTest, aFailureOnTheWayLeavesTheOldFileAndNothingBeside)
{
    const std::string target = at("book.xlsx");
    put(target, "OLD");
    setChangeFaultForTesting([](const char* change) {
        return std::string(change) == "attributes" ? static_cast<int>(ERROR_DISK_FULL) : 0;
    });
    std::string error;
    EXPECT_FALSE(writeBesideAndRename(target, writing("NEW"), error));
    EXPECT_EQ(error, "No space left on device");
    setChangeFaultForTesting(nullptr);
    const WriteFile failing = [](const std::string&, std::string& e) {
        e = "the disk is full";
        return false;
    };
    EXPECT_FALSE(writeBesideAndRename(target, failing, error));
    EXPECT_EQ(error, "the disk is full");
    EXPECT_EQ(contentOf(target), "OLD");
    EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"book.xlsx"});

    // A folder that does not exist, or is a file, is said so.
    EXPECT_FALSE(writeBesideAndRename(at("nowhere\\book.xlsx"), writing("NEW"), error));
    EXPECT_EQ(error, "no file can be created in its folder (No such file or directory)");
    EXPECT_FALSE(writeBesideAndRename(at("book.xlsx\\inner.xlsx"), writing("NEW"), error));
    EXPECT_EQ(error, "no file can be created in its folder (Not a directory)");
}

// The writer that is another program writes under the target's name in a
// hidden folder of its own, where its lock file and temporaries go too; the
// folder goes whole, whether the write succeeds or fails, and the user's own
// files beside the target are never touched.
TEST_F(ReplaceFileWindowsTest, aWriterGivenANameWritesInAFolderOfItsOwnThatGoesWhole)
{
    const std::set<std::string> users = {".~lock.book.xlsx#", "lu123.tmp"};
    for (const std::string& name : users)
        put(at(name), "the user's");
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "the write succeeds" : "the write fails");
        const WriteFile calc = [&](const std::string& path, std::string& error) {
            const std::string folder = path.substr(0, path.rfind('\\'));
            put(folder + "\\.~lock.book.xlsx#", "lock");
            put(folder + "\\lu4567.tmp", "temporary");
            ::CreateDirectoryW(widePath(folder + "\\deeper").c_str(), nullptr);
            ::CreateDirectoryW(widePath(folder + "\\deeper\\still").c_str(), nullptr);
            put(folder + "\\deeper\\still\\x", "x");
            ::SetFileAttributesW(widePath(folder + "\\deeper\\still\\x").c_str(),
                                 FILE_ATTRIBUTE_READONLY);
            if (!succeeds) {
                error = "Calc stopped";
                return false;
            }
            return writing("NEW")(path, error);
        };
        std::string error;
        EXPECT_EQ(writeBesideAndRename(at("book.xlsx"), calc, error, named(true)),
                  succeeds ? ReplaceResult::Written : ReplaceResult::Failed)
            << error;
        std::set<std::string> expected = users;
        if (succeeds)
            expected.insert("book.xlsx");
        EXPECT_EQ(namesIn(m_dir), expected);
        for (const std::string& name : users)
            EXPECT_EQ(contentOf(at(name)), "the user's");
        removeAll(at("book.xlsx"));
    }
}

// A target with a second name is replaced as a new file: its other name keeps
// the old content.
TEST_F(ReplaceFileWindowsTest, aHardLinkKeepsTheOldContentUnderItsOtherName)
{
    put(at("book.xlsx"), "OLD");
    ASSERT_TRUE(::CreateHardLinkW(widePath(at("other.xlsx")).c_str(),
                                  widePath(at("book.xlsx")).c_str(), nullptr));
    std::string error;
    ASSERT_TRUE(writeBesideAndRename(at("book.xlsx"), writing("NEW"), error)) << error;
    EXPECT_EQ(contentOf(at("book.xlsx")), "NEW");
    EXPECT_EQ(contentOf(at("other.xlsx")), "OLD");
    EXPECT_EQ(resolveLink(at("book.xlsx")), at("book.xlsx"));
}

// The folder a temporary is made in, for the spellings of a path Windows takes.
TEST(SystemTextWindows, theFolderOfAPathInEveryWindowsSpelling)
{
    for (const auto& [path, folder] : std::initializer_list<std::pair<const char*, const char*>>{
             {"book.xlsx", "."},
             {"C:book.xlsx", "C:"},
             {"C:\\book.xlsx", "C:\\"},
             {"C:/out/book.xlsx", "C:/out"},
             {"C:\\out\\\\book.xlsx", "C:\\out"},
             {"\\book.xlsx", "\\"},
             {"/tmp/book.xlsx", "/tmp"},
             {"\\\\server\\share\\book.xlsx", "\\\\server\\share"},
             {"\\\\?\\C:\\out\\book.xlsx", "\\\\?\\C:\\out"},
         })
        EXPECT_EQ(parentFolder(path), folder) << path;
}

// The failures a user meets most read as on Linux; the rest in Windows' words.
TEST(SystemTextWindows, aFailureReadsAsOnLinuxWhereTheTwoAgree)
{
    EXPECT_EQ(systemErrorText(ERROR_FILE_NOT_FOUND), "No such file or directory");
    EXPECT_EQ(systemErrorText(ERROR_DISK_FULL), "No space left on device");
    EXPECT_EQ(systemErrorText(ERROR_ACCESS_DENIED), "Permission denied");
    EXPECT_EQ(systemErrorText(ERROR_SHARING_VIOLATION), "it is open in another program");
    const std::string other = systemErrorText(ERROR_INVALID_NAME);
    EXPECT_FALSE(other.empty());
    EXPECT_NE(other.back(), '.') << other;
    EXPECT_EQ(other.find('\r'), std::string::npos) << other;
    ::SetLastError(0);
    EXPECT_EQ(lastErrorText(), "input/output error");
}

} // namespace
} // namespace patchsheet::sheetfile
