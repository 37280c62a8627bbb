// The fault matrix: each fault a user or the system can cause, through the
// real window, the built-in application and real files. Every row checks that
// the user is told in the program's words and that nothing that existed is lost.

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
        // Room for the listing and 8 KB more, so no workbook fits beside it.
        const std::size_t size = (old.size() + 8192 + 4095) / 4096 * 4096;
        mount = std::make_unique<ScratchMount>(folder, "size=" + std::to_string(size));
        if (!mount->mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here (" << mount->why()
                         << "); the file-size-limit rows cover a full disk";
    } else {
        fs::create_directories(folder);
    }
    const std::string target = folder + "/" + c.file;
    writeFile(target, old);
    ASSERT_EQ(contentOf(target), old);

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
    EXPECT_EQ(contentOf(target), old);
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

// ---- the program is killed in the middle of saving a large workbook ----

TEST_F(FaultTest, killedMidSaveLeavesTheOldFileAndTheNextSaveWorks)
{
    const std::string folder = at("kill");
    fs::create_directories(folder);
    const std::string target = folder + "/listing.xlsx";
    const std::string old = listing(1, 300'000);
    writeFile(target, old);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(FAULT_SAVER, FAULT_SAVER, target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Kill it once a temporary file beside the target has grown: the save is under way.
    bool underWay = false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!underWay && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(child, &status, WNOHANG) == child)
            break;
        for (const std::string& name : namesIn(folder)) {
            std::error_code gone; // a file may vanish between listing and sizing
            if (name != "listing.xlsx" && fs::file_size(folder + "/" + name, gone) > 64 * 1024 &&
                !gone)
                underWay = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (underWay) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(underWay) << "the save ended before it could be interrupted";
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(contentOf(target), old) << "the listing was changed by a save cut short";
    for (const std::string& name : namesIn(folder))
        EXPECT_TRUE(name == "listing.xlsx" || name.front() == '.')
            << name << " is left in sight beside the listing";

    // The next save ignores what the killed one left and replaces the listing whole.
    const pid_t again = ::fork();
    ASSERT_GE(again, 0);
    if (again == 0) {
        ::execl(FAULT_SAVER, FAULT_SAVER, target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_EQ(::waitpid(again, &status, 0), again);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(contentOf(target).substr(0, 4), std::string("PK\x03\x04", 4));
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
