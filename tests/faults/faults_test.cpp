// The fault matrix: each fault a user or the system can cause, through the
// real window, the built-in application and real files. Every row checks that
// the user is told in the program's words and that nothing that existed is lost.

#include "samebytes.h"
#include "scratchmount.h"
#include "session.h"
#include "sheetreader.h"
#include "spreadsheet/builtin/spreadsheetwindow.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace patchsheet::testing {
namespace {

namespace fs = std::filesystem;
using Kind = RecordedPrompts::Kind;

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// A file-size limit on this process for as long as it lives, SIGXFSZ ignored,
// so that a write beyond the limit fails with EFBIG as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : m_previous(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previous);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_previous)(int);
};

class FaultTest : public ::testing::Test {
protected:
    std::string at(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // Entries of the listing, as the sheet holds them.
    static fuzzing::Rows rowsOf(int first, int count)
    {
        fuzzing::Rows rows;
        for (int i = first; i < first + count; ++i)
            rows.push_back({std::string("Q").append(std::to_string(i)).append("_WXP "),
                            std::string("MS").append(std::to_string(i)).append(" ")});
        return rows;
    }
    static void expectSheet(const std::string& path, const fuzzing::Rows& rows)
    {
        fuzzing::Rows got;
        std::string error;
        ASSERT_TRUE(fuzzing::readXml2003(path, got, error)) << error;
        EXPECT_EQ(fuzzing::trimmed(got), rows);
    }

    QTemporaryDir m_dir;
};

// ---- the save target's folder is not writable ----

TEST_F(FaultTest, unwritableFolderAPathThroughARegularFileLeadsToSaveAs)
{
    writeFile(at("listing.xml"), listing(1, 3));
    writeFile(at("plain"), "a regular file");
    Session s;
    s.load(at("listing.xml"));
    s.parse();
    s.exportEntries();
    s.load(at("plain/listing.xml")); // "Sorry", and the dialog now names a path through a file
    s.prompts.saveAsAnswers = {at("saved.xml")};
    s.close();

    const auto said = s.prompts.titledTranscript();
    ASSERT_EQ(said.size(), 3u) << ::testing::PrintToString(said);
    EXPECT_EQ(said[0], "message Sorry: File not found. Check if the file is Currently exists.");
    EXPECT_TRUE(startsWith(said[1], "message ")) << said[1];
    EXPECT_NE(said[1].find("plain/listing.xml"), std::string::npos) << said[1];
    EXPECT_TRUE(startsWith(said[2], "saveas ")) << said[2];
    EXPECT_EQ(contentOf(at("plain")), "a regular file");
    EXPECT_EQ(contentOf(at("listing.xml")), listing(1, 3));
    expectSheet(at("saved.xml"), rowsOf(1, 3));
}

TEST_F(FaultTest, unwritableFolderAReadOnlyFilesystemLeavesTheListingUntouched)
{
    ScratchMount mount(at("ro"), "size=1m");
    if (!mount.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (" << mount.why()
                     << "); the read-only variant needs root and mount rights";
    writeFile(at("ro/listing.xml"), listing(1, 3));
    ASSERT_TRUE(mount.makeReadOnly()) << std::strerror(errno);
    Session s;
    s.load(at("ro/listing.xml"));
    s.parse();
    s.exportEntries();
    s.prompts.yesNoAnswers = {true};
    s.prompts.saveAsAnswers = {at("saved.xml")};
    s.close();

    const auto said = s.prompts.titledTranscript();
    ASSERT_EQ(said.size(), 3u) << ::testing::PrintToString(said);
    EXPECT_TRUE(startsWith(said[0], "yesno ")) << said[0];
    EXPECT_TRUE(startsWith(said[1], "message ")) << said[1];
    EXPECT_NE(said[1].find("Read-only file system"), std::string::npos) << said[1];
    EXPECT_TRUE(startsWith(said[2], "saveas ")) << said[2];
    EXPECT_EQ(contentOf(at("ro/listing.xml")), listing(1, 3));
    EXPECT_EQ(namesIn(at("ro")), std::vector<std::string>{"listing.xml"});
    expectSheet(at("saved.xml"), rowsOf(1, 3));
}

// ---- the disk fills during the save ----

struct DiskFullCase {
    const char* name;
    const char* file; // its extension picks the workbook's format
    bool tmpfs;       // a small filesystem; else a file-size limit on the process
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DiskFullCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiskFull : public FaultTest, public ::testing::WithParamInterface<DiskFullCase> {};

TEST_P(DiskFull, failureMessageSaveAsAndTheOldFileByteForByte)
{
    const DiskFullCase& c = GetParam();
    const std::string folder = at("disk");
    // 600 elements: a listing of about 60 KB, a workbook of 12 KB (.csv) and more.
    const std::string old = listing(1, 600);
    std::unique_ptr<ScratchMount> mount;
    if (c.tmpfs) {
        // Room for the listing and one page more, so no workbook fits beside it.
        const std::size_t size = (old.size() + 4095) / 4096 * 4096 + 4096;
        mount = std::make_unique<ScratchMount>(folder, "size=" + std::to_string(size));
        if (!mount->mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here (" << mount->why()
                         << "); the file-size-limit rows cover a full disk";
    } else {
        fs::create_directories(folder);
    }
    const std::string target = folder + "/" + c.file;
    writeFile(target, old);
    ASSERT_TRUE(sameBytes(contentOf(target), old));

    Session s;
    s.load(target);
    s.parse();
    s.exportEntries();
    ASSERT_EQ(s.form().entries().size(), 600u);
    s.prompts.yesNoAnswers = {true};
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (!c.tmpfs)
            limit = std::make_unique<FileSizeLimit>(4 * 1024);
        s.close();
    }
    const auto said = s.prompts.titledTranscript();
    ASSERT_GE(said.size(), 3u) << ::testing::PrintToString(said);
    EXPECT_TRUE(startsWith(said[0], "yesno ")) << said[0];
    EXPECT_TRUE(startsWith(said[1], "message ")) << said[1];
    EXPECT_NE(said[1].find(c.file), std::string::npos) << said[1];
    EXPECT_TRUE(startsWith(said[2], "saveas ")) << said[2];
    EXPECT_TRUE(sameBytes(contentOf(target), old));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{c.file}) << "a partial file was left";
}

INSTANTIATE_TEST_SUITE_P(Rows, DiskFull,
                         ::testing::Values(DiskFullCase{"tmpfs_xml", "listing.xml", true},
                                           DiskFullCase{"tmpfs_xlsx", "listing.xlsx", true},
                                           DiskFullCase{"tmpfs_csv", "listing.csv", true},
                                           DiskFullCase{"limit_xml", "listing.xml", false},
                                           DiskFullCase{"limit_xlsx", "listing.xlsx", false},
                                           DiskFullCase{"limit_csv", "listing.csv", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the program is killed or interrupted in the middle of saving a large workbook ----

enum class Saver { Window, Converter };

struct KillCase {
    const char* name;
    Saver saver;
    const char* file; // the target; its extension picks the format
    int signal;
    bool named; // PATCHSHEET_NAMED_TEMPORARY: the temporary file has a name from the start
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << c.name;
}

// A process of its own, ended and reaped should the test stop early.
class Child {
public:
    // `ignoreHangup`: started with SIGHUP ignored, as nohup starts a program.
    Child(const std::vector<std::string>& args, bool named, bool ignoreHangup = false)
    {
        // Made before the fork: the child only execs.
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
            if (!startsWith(*e, "PATCHSHEET_NAMED_TEMPORARY="))
                environment.emplace_back(*e);
        if (named)
            environment.emplace_back("PATCHSHEET_NAMED_TEMPORARY=1");
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
            if (ignoreHangup)
                ::signal(SIGHUP, SIG_IGN);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Child()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    // True once it has ended, with its status.
    bool ended(int& status, int options = WNOHANG)
    {
        if (!m_reaped && ::waitpid(m_pid, &status, options) == m_pid)
            m_reaped = true;
        return m_reaped;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// The size of what `pid` has written of a new file for `folder`, -1 while
// there is none: on the named way a hidden file there; otherwise only a file
// without a name seen through its descriptors ("<folder>/#<inode> (deleted)"),
// as a hidden name on that way is the instant between link and rename.
long long temporarySize(pid_t pid, const std::string& folder, const std::string& target, bool named)
{
    long long size = -1;
    std::error_code ec;
    if (named) {
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            std::error_code gone; // a file may vanish between listing and sizing
            const auto bytes = fs::file_size(entry.path(), gone);
            if (name != target && name.front() == '.' && !gone)
                size = std::max(size, static_cast<long long>(bytes));
        }
        return size;
    }
    // A file without a name keeps its "#" name in /proc once it is linked and
    // renamed over the target: only one with no link is still being written.
    const std::string unnamed = folder + "/#";
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code gone;
        const std::string to = fs::read_symlink(entry.path(), gone).string();
        struct stat st {};
        if (!gone && startsWith(to, unnamed) && ::stat(entry.path().c_str(), &st) == 0 &&
            st.st_nlink == 0)
            size = std::max(size, static_cast<long long>(st.st_size));
    }
    return size;
}

enum class Stop { MidSave, TooLate, Failed };

// Stops `child` as soon as the new file for `folder` has bytes, so that a
// signal sent next cuts the save mid-way. TooLate when the save got past
// before it could be stopped (a fast machine, or the last instant of it),
// after letting it end: the caller tries again with a bigger listing.
Stop stopMidSave(Child& child, const std::string& folder, const std::string& file, bool named)
{
    int status = 0;
    bool underWay = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!underWay && !child.ended(status) && std::chrono::steady_clock::now() < deadline) {
        underWay = temporarySize(child.pid(), folder, file, named) > 0;
        if (!underWay)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!underWay)
        return child.ended(status) ? Stop::TooLate : Stop::Failed;
    if (::kill(child.pid(), SIGSTOP) != 0 ||
        ::waitpid(child.pid(), &status, WUNTRACED) != child.pid() || !WIFSTOPPED(status))
        return Stop::Failed;
    if (temporarySize(child.pid(), folder, file, named) < 0) {
        ::kill(child.pid(), SIGCONT);
        child.ended(status, 0);
        return Stop::TooLate;
    }
    return Stop::MidSave;
}

class KilledMidSave : public FaultTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledMidSave, leavesNothingButTheOldFileIntact)
{
    const KillCase& c = GetParam();
    const std::string folder = fs::canonical(m_dir.path().toStdString()).string() + "/target";
    fs::create_directories(folder);
    const std::string target = folder + "/" + c.file;
    // The window saves over the listing, the converter over an older workbook.
    // The listing grows until the save is still under way when the test
    // stops it: small enough for a quick run, big enough for a fast machine.
    std::string old;
    std::vector<std::string> args;
    int status = 0;
    Stop stop = Stop::TooLate;
    for (const int patches : {150'000, 600'000, 2'400'000}) {
        const std::string source = listing(1, patches);
        old = c.saver == Saver::Window ? source : std::string("an older workbook");
        writeFile(target, old);
        writeFile(at("listing.xml"), source);
        args = c.saver == Saver::Window ? std::vector<std::string>{FAULT_SAVER, target}
                                        : std::vector<std::string>{FAULT_CONVERTER, "--replace",
                                                                   "-o", target, at("listing.xml")};
        Child child(args, c.named);
        ASSERT_GT(child.pid(), 0);
        stop = stopMidSave(child, folder, c.file, c.named);
        ASSERT_NE(stop, Stop::Failed) << "it could not be stopped";
        if (stop == Stop::TooLate)
            continue;
        ::kill(child.pid(), c.signal);
        ::kill(child.pid(), SIGCONT);
        ASSERT_TRUE(child.ended(status, 0));
        break;
    }
    ASSERT_EQ(stop, Stop::MidSave) << "every save ended before it could be interrupted";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << "the signal must end it as it would have";

    EXPECT_TRUE(sameBytes(contentOf(target), old))
        << "the old file was changed by a save cut short";
    std::vector<std::string> names = namesIn(folder);
    if (c.named && c.signal == SIGKILL) {
        // Nothing can remove it after SIGKILL: the hidden name is left.
        ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
        const std::string left = names[0] == c.file ? names[1] : names[0];
        EXPECT_EQ(left.size(), std::string(c.file).size() + 8) << left;
        EXPECT_TRUE(startsWith(left, "." + std::string(c.file) + ".")) << left;

        // The next save pays it no heed and replaces the old file whole.
        Child again(args, c.named);
        ASSERT_TRUE(again.ended(status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_NE(contentOf(target), old);
        EXPECT_EQ(namesIn(folder).size(), 2u);
    } else {
        EXPECT_EQ(names, std::vector<std::string>{c.file}) << "a file was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KilledMidSave,
    ::testing::Values(
        // kill -9 without a named file: each format, both programs.
        KillCase{"window_kill_xlsx", Saver::Window, "listing.xlsx", SIGKILL, false},
        KillCase{"window_kill_xml", Saver::Window, "listing.xml", SIGKILL, false},
        KillCase{"window_kill_csv", Saver::Window, "listing.csv", SIGKILL, false},
        KillCase{"convert_kill_xlsx", Saver::Converter, "book.xlsx", SIGKILL, false},
        KillCase{"convert_kill_xml", Saver::Converter, "book.xml", SIGKILL, false},
        KillCase{"convert_kill_csv", Saver::Converter, "book.csv", SIGKILL, false},
        // The signals a terminal and a system send, on both ways of writing.
        KillCase{"window_int", Saver::Window, "listing.xlsx", SIGINT, false},
        KillCase{"window_term", Saver::Window, "listing.xml", SIGTERM, false},
        KillCase{"window_hup", Saver::Window, "listing.csv", SIGHUP, false},
        KillCase{"window_named_int", Saver::Window, "listing.xml", SIGINT, true},
        KillCase{"window_named_term", Saver::Window, "listing.csv", SIGTERM, true},
        KillCase{"window_named_hup", Saver::Window, "listing.xlsx", SIGHUP, true},
        KillCase{"convert_int", Saver::Converter, "book.csv", SIGINT, false},
        KillCase{"convert_term", Saver::Converter, "book.xlsx", SIGTERM, false},
        KillCase{"convert_hup", Saver::Converter, "book.xml", SIGHUP, false},
        KillCase{"convert_named_int", Saver::Converter, "book.xlsx", SIGINT, true},
        KillCase{"convert_named_term", Saver::Converter, "book.xml", SIGTERM, true},
        KillCase{"convert_named_hup", Saver::Converter, "book.csv", SIGHUP, true},
        // kill -9 with a named file: the one case that leaves something.
        KillCase{"window_named_kill", Saver::Window, "listing.xlsx", SIGKILL, true},
        KillCase{"convert_named_kill", Saver::Converter, "book.xlsx", SIGKILL, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A program started under nohup ignores SIGHUP: its save goes on and ends well.
TEST_F(FaultTest, hangupIgnoredAsUnderNohupTheSaveGoesOn)
{
    const std::string folder = fs::canonical(m_dir.path().toStdString()).string() + "/target";
    fs::create_directories(folder);
    const std::string target = folder + "/book.csv";
    writeFile(target, "an older workbook");
    int status = 0;
    Stop stop = Stop::TooLate;
    for (const int patches : {150'000, 600'000, 2'400'000}) {
        writeFile(at("listing.xml"), listing(1, patches));
        Child child({FAULT_CONVERTER, "--replace", "-o", target, at("listing.xml")}, true, true);
        stop = stopMidSave(child, folder, "book.csv", true);
        ASSERT_NE(stop, Stop::Failed) << "it could not be stopped";
        if (stop == Stop::TooLate)
            continue;
        ::kill(child.pid(), SIGHUP);
        ::kill(child.pid(), SIGCONT);
        ASSERT_TRUE(child.ended(status, 0));
        break;
    }
    ASSERT_EQ(stop, Stop::MidSave) << "every save ended before it could be interrupted";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(contentOf(target).substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"book.csv"});
}

// ---- the listing changes or disappears between LoadText and close ----

TEST_F(FaultTest, listingChangedAfterLoadIsStillReplacedOnlyAfterAsking)
{
    writeFile(at("listing.xml"), listing(1, 2));
    Session s;
    s.load(at("listing.xml"));
    s.parse();
    s.exportEntries();
    writeFile(at("listing.xml"), "CHANGED");
    s.close(); // No to replacing, then Save As cancelled, then No to saving at Quit

    const auto said = s.prompts.titledTranscript();
    ASSERT_GE(said.size(), 2u) << ::testing::PrintToString(said);
    EXPECT_TRUE(startsWith(said[0], "yesno ")) << said[0];
    EXPECT_TRUE(startsWith(said[1], "saveas ")) << said[1];
    EXPECT_EQ(contentOf(at("listing.xml")), "CHANGED");
}

TEST_F(FaultTest, listingRemovedAfterLoadGetsTheWorkbookWithoutAQuestion)
{
    writeFile(at("listing.xml"), listing(1, 2));
    Session s;
    s.load(at("listing.xml"));
    s.parse();
    s.exportEntries();
    fs::remove(at("listing.xml"));
    s.close();

    EXPECT_TRUE(s.prompts.ofKind(Kind::YesNo).empty()) << "nothing was there to replace";
    EXPECT_TRUE(s.prompts.ofKind(Kind::Message).empty());
    expectSheet(at("listing.xml"), rowsOf(1, 2));
}

// ---- a huge listing ----

TEST_F(FaultTest, hugeListingBeyondTheMemoryFreeIsRefusedThenTheNextLoadWorks)
{
    // Sparse: 5 GiB of size, hardly any of disk; 4 GiB of memory free, as the
    // loader is told it.
    const std::string huge = at("huge.xml");
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{5} << 30), 0) << std::strerror(errno);
    ::close(fd);
    writeFile(at("listing.xml"), listing(1, 2));

    Session s;
    ::setenv("PATCHSHEET_TEST_MEMORY_AVAILABLE", std::to_string(std::uint64_t{4} << 30).c_str(), 1);
    s.load(huge);
    ::unsetenv("PATCHSHEET_TEST_MEMORY_AVAILABLE");
    const auto said = s.prompts.titledTranscript();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "message Error: Error 12\r\nThere is not enough memory to hold the file "
                       "(5368709120 bytes).");
    EXPECT_TRUE(s.form().loadedText().empty());

    s.load(at("listing.xml"));
    EXPECT_EQ(s.form().loadedText(), listing(1, 2));
    s.parse();
    EXPECT_EQ(s.form().entries().size(), 2u);
}

// ---- what is not a listing at all ----

struct OddInputCase {
    const char* name;
    std::string (*make)(const std::string& folder); // the path to load
    const char* title;                              // the box the loader shows; empty for none
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OddInputCase& c, std::ostream* os)
{
    *os << c.name;
}

class OddInput : public FaultTest, public ::testing::WithParamInterface<OddInputCase> {};

TEST_P(OddInput, robustnessTheLoaderSaysSoAndTheNextLoadWorks)
{
    const OddInputCase& c = GetParam();
    const std::string path = c.make(m_dir.path().toStdString());
    writeFile(at("listing.xml"), listing(1, 2));
    Session s;
    s.load(path);
    const auto messages = s.prompts.ofKind(Kind::Message);
    if (std::string(c.title).empty()) {
        EXPECT_TRUE(messages.empty());
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, c.title);
        EXPECT_EQ(messages[0].icon, Prompts::Icon::Stop);
        EXPECT_TRUE(s.form().loadedText().empty());
    }
    s.parse(); // whatever was loaded, the reduction runs through

    s.load(at("listing.xml"));
    EXPECT_EQ(s.form().loadedText(), listing(1, 2));
    const std::size_t before = s.form().entries().size();
    s.parse();
    EXPECT_EQ(s.form().entries().size(), before + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OddInput,
    ::testing::Values(
        OddInputCase{"binary_file",
                     [](const std::string& d) {
                         std::string bytes;
                         for (int i = 0; i < 4096; ++i)
                             bytes += static_cast<char>((i * 131 + 7) % 256);
                         writeFile(d + "/binary.bin", bytes + "=\"=\"=");
                         return d + "/binary.bin";
                     },
                     ""},
        OddInputCase{"directory",
                     [](const std::string& d) {
                         fs::create_directories(d + "/folder");
                         return d + "/folder";
                     },
                     "Error"},
        OddInputCase{"dev_null", [](const std::string&) { return std::string("/dev/null"); },
                     "Error"},
        OddInputCase{"dev_zero", [](const std::string&) { return std::string("/dev/zero"); },
                     "Error"},
        OddInputCase{"fifo_without_writer",
                     [](const std::string& d) {
                         ::mkfifo((d + "/fifo").c_str(), 0644);
                         return d + "/fifo";
                     },
                     "Error"},
        OddInputCase{"empty_path", [](const std::string&) { return std::string(); }, "Sorry"},
        OddInputCase{"missing_file",
                     [](const std::string& d) { return d + "/no-such-listing.xml"; }, "Sorry"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the spreadsheet window closed by the user ----

TEST_F(FaultTest, spreadsheetWindowClosedBeforeAnExportTheExportShowsItAgain)
{
    writeFile(at("listing.xml"), listing(1, 2));
    Session s;
    s.load(at("listing.xml"));
    s.parse();
    s.application()->setVisible(true);
    ASSERT_NE(s.application()->window(), nullptr);
    s.application()->window()->close();
    EXPECT_FALSE(s.application()->Visible());
    s.exportEntries();
    EXPECT_TRUE(s.application()->Visible());
    EXPECT_EQ(s.form().workbook()->Sheets().Item("Sheet1")->cellText(2, 1), "Q2_WXP ");
}

TEST_F(FaultTest, spreadsheetWindowClosedBetweenExportsNothingUnsavedIsDroppedWithoutAsking)
{
    writeFile(at("listing.xml"), listing(1, 2));
    Session s;
    s.load(at("listing.xml"));
    s.parse();
    s.exportEntries();
    s.application()->window()->close();
    s.exportEntries();
    EXPECT_TRUE(s.application()->Visible());
    EXPECT_EQ(s.application()->Workbooks().Count(), 2u);
    s.prompts.yesNoAnswers = {true, false}; // replace the listing; do not save the first book
    s.close();

    const auto questions = s.prompts.ofKind(Kind::YesNo);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[1].text.find("Book1"), std::string::npos) << questions[1].text;
    expectSheet(at("listing.xml"), rowsOf(1, 2));
}

TEST_F(FaultTest, spreadsheetWindowClosedBeforeTheCloseTheWorkbookIsStillSaved)
{
    writeFile(at("listing.xml"), listing(1, 3));
    Session s;
    s.load(at("listing.xml"));
    s.parse();
    s.exportEntries();
    s.application()->window()->close();
    s.prompts.yesNoAnswers = {true};
    s.close();
    EXPECT_EQ(s.prompts.ofKind(Kind::YesNo).size(), 1u);
    expectSheet(at("listing.xml"), rowsOf(1, 3));
}

} // namespace
} // namespace patchsheet::testing
