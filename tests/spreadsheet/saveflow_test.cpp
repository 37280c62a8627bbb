/*
 * Runs the save flow against real files in a temporary folder and checks both what the user was
 * asked and what is left on disk. A test lays out files, queues the answers to the prompts, saves
 * through a callback that writes the workbook, then compares the returned path, the recorded
 * prompts and the folder's contents. Some writers put fixed text at the path they are given;
 * others write real sheets, to run out of room or to read the cells back. The fixture gives each
 * test its own folder and points HOME into it. HOME, the umask, the file size limit and signal
 * handling belong to the whole process, so the tests that change them put them back.
 */
#include "files.h"
#include "readback.h"
#include "recordedprompts.h"
#include "scratchmount.h"
#include "sheetfile/cellstore.h"
#include "sheetfile/sheetwriter.h"
#include "spreadsheet/saveflow.h"

#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string_view>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace patchsheet::spreadsheet {
namespace {

using sheetfile::CellStore;
using sheetfile::writeSheetFile;

namespace fs = std::filesystem;
using testing::contentOf;
using testing::RecordedPrompts;
using testing::ScratchMount;

// Stands in place of content for a folder. It is compared as text, so a test file must not have
// exactly this content, or create() would make a folder of it.
constexpr const char* kFolder = "<folder>";
using Files = std::map<std::string, std::string>; // relative name -> content, or kFolder

// Writes a workbook whose every cell fits every format to `path`; false with
// the reason in `error`.
using WriteWorkbook =
    std::function<bool(const std::string& path, FileFormat format, std::string& error)>;

// The save flow for such a workbook: nothing to check, nothing to mend.
std::optional<std::string> saveWorkbook(Prompts& prompts, std::string_view bookName,
                                        const std::string& filename, const WriteWorkbook& write)
{
    // Only `write` is set; `check`, `needsName` and `gone` stay at their defaults, so the flow
    // must get along without them.
    WorkbookSaver saver;
    // The unnamed flag is the request to mend cells, dropped because these writers have none to
    // mend. Holding `write` by reference is enough, since the saver lives no longer than this
    // call.
    saver.write = [&write](const std::string& path, FileFormat format, bool, std::string& error) {
        return write(path, format, error);
    };
    // The qualified name reaches the function under test; unqualified, the search would meet this
    // helper of the same name first. Only the path is handed on, so a test that looks at `gone`
    // calls the flow itself. With no Replacing given, the question speaks of "the file".
    return spreadsheet::saveWorkbook(prompts, bookName, filename, saver).path;
}

// Everything under `root`, so a stray temporary file or a changed byte shows.
Files filesUnder(const fs::path& root)
{
    Files files;
    // The iterator lists hidden entries too, so a temporary folder with a leading dot is caught,
    // but it does not descend into symbolic links to folders.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        files[name] = e.is_directory() ? kFolder : contentOf(e.path());
    }
    return files;
}

// A workbook writer that writes `content` and notes the format it was asked for.
WriteWorkbook writerOf(std::string content, std::vector<FileFormat>* formats = nullptr)
{
    // `content` is copied into the returned function, which outlives this call; `formats` stays a
    // plain pointer, so the caller's vector must live as long as the writer is used.
    return [content, formats](const std::string& path, FileFormat format, std::string& error) {
        if (formats)
            formats->push_back(format);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            error = "cannot open";
            return false;
        }
        const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
        // fclose stands first so that the file is closed even after a short write; it also flushes
        // the buffer, so an error that shows only then still makes the save fail.
        return std::fclose(f) == 0 && ok;
    };
}

// Each test gets a new object and so a new folder, a new HOME and an empty record of prompts. The
// folder "home" is therefore part of what filesUnder() finds at the root.
class SaveFlowTest : public ::testing::Test {
protected:
    SaveFlowTest() : m_root(m_dir.path().toStdString())
    {
        fs::create_directory(m_root / "home");
        // getenv gives null for an unset variable, and a std::string must not be built from null,
        // hence the empty text.
        m_oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", (m_root / "home").c_str(), 1);
    }
    // Runs before the members are destroyed, so m_oldHome is still there to read.
    ~SaveFlowTest() override { ::setenv("HOME", m_oldHome.c_str(), 1); }

    // Lays out the given files below the root. An existing file is overwritten in place, keeping
    // its inode, owner and permissions.
    void create(const Files& files)
    {
        // The map is sorted by name, so a folder comes before what is in it: "taken.xlsx" before
        // "taken.xlsx/inside".
        for (const auto& [name, content] : files) {
            if (content == kFolder) {
                fs::create_directories(m_root / name);
            } else {
                // A stream does not create missing folders, so the parent is made first. The
                // unnamed stream closes at the end of its statement, so the content is in the file
                // before the next step.
                fs::create_directories((m_root / name).parent_path());
                std::ofstream(m_root / name, std::ios::binary) << content;
            }
        }
    }
    // Full path of a name below the root. An empty name stays empty, since it means a workbook
    // never saved; joined to the root it would name the folder itself.
    std::string at(const std::string& relative) const
    {
        return relative.empty() ? std::string() : (m_root / relative).string();
    }
    // The prompts as "kind text", the folder written as $D.
    std::vector<std::string> asked() const { return m_prompts.transcript(m_root.string()); }

    // Must stay declared before m_root, which the constructor reads from it: members are
    // initialised in the order of their declaration.
    QTemporaryDir m_dir;
    fs::path m_root;
    std::string m_oldHome;
    RecordedPrompts m_prompts;
};

// One row of the table: the folder before, the answers the user gives, and the path, prompts and
// folder expected afterwards.
struct SaveCase {
    const char* name;
    Files before;
    std::string filename; // relative to the folder; empty: never saved
    // Answers in the order they are asked for; a case that expects no question leaves this empty.
    std::deque<bool> yesNo;
    // An entry without a value is a Save As dialog that is cancelled.
    std::deque<std::optional<std::string>> saveAs; // relative to the folder
    std::optional<std::string> saved;              // relative; nothing: not saved
    std::vector<std::string> asked;
    // Left without the fixture's "home" folder, which the test adds itself.
    Files after;
};

// Fits only targets named listing.xml that are saved without saying they are a listing; the format
// in brackets comes from the .xml extension.
const std::string kReplace =
    "yesno Replace the file \"listing.xml\" with the workbook (XML Spreadsheet 2003)?";

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveFlowTable : public SaveFlowTest, public ::testing::WithParamInterface<SaveCase> {};

// Runs one row through the whole flow. The old contents differ from the "NEW" that is written, so
// the final comparison tells a replaced file from one left alone.
TEST_P(SaveFlowTable, asksWritesAndLeavesTheFolderAsExpected)
{
    const SaveCase& c = GetParam();
    create(c.before);
    for (const bool answer : c.yesNo)
        m_prompts.yesNoAnswers.push_back(answer);
    // The temporary folder is not known when the table is built, so names become full paths only
    // here; a cancel is passed on as it is.
    for (const auto& answer : c.saveAs)
        m_prompts.saveAsAnswers.push_back(answer ? std::optional(at(*answer)) : std::nullopt);

    const std::optional<std::string> saved =
        saveWorkbook(m_prompts, "Book1", at(c.filename), writerOf("NEW"));

    EXPECT_EQ(saved, c.saved ? std::optional(at(*c.saved)) : std::nullopt);
    EXPECT_EQ(asked(), c.asked);
    Files after = c.after;
    after["home"] = kFolder;
    // Compares the whole tree, so a leftover temporary file fails the case just as wrong content
    // does.
    EXPECT_EQ(filesUnder(m_root), after);
}

// The prompts of a row follow from its answers. In failure_again_in_save_as_asks_again, "file" is
// a regular file, so file/a.xlsx fails: a message, then Save As offering that path. The answer
// file/b.xlsx fails the same way, and Save As now offers file/b.xlsx; ok.xlsx is then written.
// Four prompts are recorded and no yes/no question is among them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFlowTable,
    ::testing::Values(
        SaveCase{"nominal_new_file_needs_no_question",
                 {},
                 "book.xlsx",
                 {},
                 {},
                 "book.xlsx",
                 {},
                 {{"book.xlsx", "NEW"}}},
        SaveCase{"nominal_yes_replaces_the_listing",
                 {{"listing.xml", "OLD"}},
                 "listing.xml",
                 {true},
                 {},
                 "listing.xml",
                 {kReplace},
                 {{"listing.xml", "NEW"}}},
        SaveCase{"nominal_no_then_save_as_another_name",
                 {{"listing.xml", "OLD"}},
                 "listing.xml",
                 {false},
                 {"other.xlsx"},
                 "other.xlsx",
                 {kReplace, "saveas $D/listing.xml"},
                 {{"listing.xml", "OLD"}, {"other.xlsx", "NEW"}}},
        SaveCase{"nominal_no_then_cancel_writes_nothing",
                 {{"listing.xml", "OLD"}},
                 "listing.xml",
                 {false},
                 {std::nullopt},
                 std::nullopt,
                 {kReplace, "saveas $D/listing.xml"},
                 {{"listing.xml", "OLD"}}},
        SaveCase{"nominal_empty_name_goes_to_save_as_in_home",
                 {},
                 "",
                 {},
                 {"picked.xlsx"},
                 "picked.xlsx",
                 {"saveas $D/home/Book1.xlsx"},
                 {{"picked.xlsx", "NEW"}}},
        SaveCase{"nominal_empty_name_then_cancel_writes_nothing",
                 {},
                 "",
                 {},
                 {std::nullopt},
                 std::nullopt,
                 {"saveas $D/home/Book1.xlsx"},
                 {}},
        SaveCase{"nominal_a_name_picked_in_save_as_is_not_asked_about_again",
                 {{"listing.xml", "OLD"}, {"other.xlsx", "OTHER"}},
                 "listing.xml",
                 {false},
                 {"other.xlsx"},
                 "other.xlsx",
                 {kReplace, "saveas $D/listing.xml"},
                 {{"listing.xml", "OLD"}, {"other.xlsx", "NEW"}}},
        SaveCase{"failure_a_folder_in_the_way_leads_to_save_as",
                 {{"taken.xlsx", kFolder}, {"taken.xlsx/inside", "KEEP"}},
                 "taken.xlsx",
                 {},
                 {"free.xlsx"},
                 "free.xlsx",
                 {"message The workbook could not be saved as \"$D/taken.xlsx\": a folder of "
                  "that name is in the way.",
                  "saveas $D/taken.xlsx"},
                 {{"taken.xlsx", kFolder}, {"taken.xlsx/inside", "KEEP"}, {"free.xlsx", "NEW"}}},
        SaveCase{"failure_a_path_under_a_regular_file_then_cancel",
                 {{"listing.xml", "OLD"}},
                 "listing.xml/book.xlsx",
                 {},
                 {std::nullopt},
                 std::nullopt,
                 {"message The workbook could not be saved as \"$D/listing.xml/book.xlsx\": no "
                  "file can be created in its folder (Not a directory).",
                  "saveas $D/listing.xml/book.xlsx"},
                 {{"listing.xml", "OLD"}}},
        SaveCase{"failure_again_in_save_as_asks_again",
                 {{"file", "F"}},
                 "file/a.xlsx",
                 {},
                 {"file/b.xlsx", "ok.xlsx"},
                 "ok.xlsx",
                 {"message The workbook could not be saved as \"$D/file/a.xlsx\": no file can be "
                  "created in its folder (Not a directory).",
                  "saveas $D/file/a.xlsx",
                  "message The workbook could not be saved as \"$D/file/b.xlsx\": no file can be "
                  "created in its folder (Not a directory).",
                  "saveas $D/file/b.xlsx"},
                 {{"file", "F"}, {"ok.xlsx", "NEW"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFlowTest, nominalReplacedFileKeepsItsPermissionsAndNewFileFollowsUmask)
{
    create({{"listing.xml", "OLD"}});
    ::chmod(at("listing.xml").c_str(), 0640);
    m_prompts.yesNoAnswers = {true};
    ASSERT_TRUE(saveWorkbook(m_prompts, "Book1", at("listing.xml"), writerOf("NEW")));
    struct stat st {};
    ASSERT_EQ(::stat(at("listing.xml").c_str(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Fixes the mask whatever the test run was started with: a new file asks for 0666, and without
    // the bits of 022 that leaves 0644. It is set back right after the save.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(saveWorkbook(m_prompts, "Book1", at("new.xlsx"), writerOf("NEW")));
    ::umask(mask);
    ASSERT_EQ(::stat(at("new.xlsx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SaveFlowTest, nominalTheFormatFollowsTheTargetsExtension)
{
    std::vector<FileFormat> formats;
    // None of these names exists yet, so no answer needs to be queued. "b.XML" shows that case
    // does not matter, "f.xml.bak" that only the last extension counts; a missing or unknown
    // extension gives an .xlsx workbook.
    for (const char* name : {"a.xml", "b.XML", "c.csv", "d.xlsx", "e", "f.xml.bak"})
        ASSERT_TRUE(saveWorkbook(m_prompts, "Book1", at(name), writerOf("x", &formats)));
    EXPECT_EQ(formats,
              (std::vector<FileFormat>{FileFormat::Xml2003, FileFormat::Xml2003, FileFormat::Csv,
                                       FileFormat::Xlsx, FileFormat::Xlsx, FileFormat::Xlsx}));
}

// The question names what is replaced and by what, the folder in its details;
// a name picked in Save As after a No is a file, not the listing.
TEST_F(SaveFlowTest, nominalTheReplaceQuestionNamesTheFileItsFormatAndFolder)
{
    struct Case {
        const char* intent;
        const char* name;
        spreadsheet::Replacing replacing;
        // The expected text differs between the two kinds of replacing in two words: "the listing
        // ... with its workbook" against "the file ... with the workbook".
        std::string question;
    };
    const std::vector<Case> cases = {
        {"nominal: the listing", "site1.xml", spreadsheet::Replacing::Listing,
         "Replace the listing \"site1.xml\" with its workbook (XML Spreadsheet 2003)?"},
        {"nominal: another file", "old.xlsx", spreadsheet::Replacing::File,
         "Replace the file \"old.xlsx\" with the workbook (Excel workbook)?"},
        {"nominal: a listing saved as CSV", "site2.csv", spreadsheet::Replacing::Listing,
         "Replace the listing \"site2.csv\" with its workbook (CSV)?"},
        {"edge: a name without an extension is an Excel workbook", "notes",
         spreadsheet::Replacing::File,
         "Replace the file \"notes\" with the workbook (Excel workbook)?"},
    };
    // A folder below the root, so that the details must name the target's own folder and not
    // merely the root.
    fs::create_directories(m_root / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intent);
        // The prompts are shared by the rounds of the loop, and the count of one below holds only
        // if each round starts with an empty record.
        m_prompts.records.clear();
        const std::string target = (m_root / "sub" / c.name).string();
        // The file must exist, or there is nothing to replace and no question is asked.
        std::ofstream(target) << "OLD";
        m_prompts.yesNoAnswers = {true};
        WorkbookSaver saver;
        saver.write = [](const std::string& path, FileFormat, bool, std::string&) {
            return static_cast<bool>(std::ofstream(path) << "NEW");
        };
        ASSERT_TRUE(spreadsheet::saveWorkbook(m_prompts, "Book1", target, saver, c.replacing).path);
        ASSERT_EQ(m_prompts.records.size(), 1u);
        EXPECT_EQ(m_prompts.records[0].title, "Save");
        EXPECT_EQ(m_prompts.records[0].text, c.question);
        EXPECT_EQ(m_prompts.records[0].details, "Folder: " + (m_root / "sub").string());
    }

    // No, then an existing file picked in Save As: the Save As dialog asked,
    // so no question follows; a file named in a later round is "the file".
    m_prompts.records.clear();
    // site1.xml and old.xlsx both exist by now, left by the loop above, so the name picked in Save
    // As is one that would be replaced.
    const std::string listing = (m_root / "sub" / "site1.xml").string();
    m_prompts.yesNoAnswers = {false};
    m_prompts.saveAsAnswers = {(m_root / "sub" / "old.xlsx").string()};
    WorkbookSaver saver;
    saver.write = [](const std::string& path, FileFormat, bool, std::string&) {
        return static_cast<bool>(std::ofstream(path) << "NEWER");
    };
    ASSERT_TRUE(spreadsheet::saveWorkbook(m_prompts, "Book1", listing, saver,
                                          spreadsheet::Replacing::Listing)
                    .path);
    // Two prompts and no third: saving over old.xlsx brings no question of its own, though the
    // file is there.
    EXPECT_EQ(asked(), (std::vector<std::string>{
                           "yesno Replace the listing \"site1.xml\" with its workbook (XML "
                           "Spreadsheet 2003)?",
                           "saveas $D/sub/site1.xml"}));
}

TEST_F(SaveFlowTest, nominalASymbolicLinkStaysALinkToTheReplacedFile)
{
    create({{"real.xml", "OLD"}});
    // The link's text is relative and is resolved from the folder the link stands in, not from the
    // working directory of the test.
    fs::create_symlink("real.xml", m_root / "link.xml");
    m_prompts.yesNoAnswers = {true};
    ASSERT_TRUE(saveWorkbook(m_prompts, "Book1", at("link.xml"), writerOf("NEW")));
    // Renaming the new file over the path as given would turn link.xml into a regular file and
    // leave "OLD" in real.xml; the two checks together rule that out.
    EXPECT_TRUE(fs::is_symlink(m_root / "link.xml"));
    EXPECT_EQ(contentOf(m_root / "real.xml"), "NEW");
}

TEST_F(SaveFlowTest, failureTheWritersReasonReachesTheUser)
{
    const WriteWorkbook refusing = [](const std::string&, FileFormat, std::string& error) {
        // The reason carries no full stop; the message adds it, as the expected text below shows.
        error = "cell B2 holds more than the 32767 characters an .xlsx cell can hold";
        return false;
    };
    // No Save As answer is queued, and the dialog is expected to count as cancelled then, so the
    // flow ends without a path instead of asking again.
    EXPECT_FALSE(saveWorkbook(m_prompts, "Book1", at("book.xlsx"), refusing));
    EXPECT_EQ(asked(), (std::vector<std::string>{
                           "message The workbook could not be saved as \"$D/book.xlsx\": cell B2 "
                           "holds more than the 32767 characters an .xlsx cell can hold.",
                           "saveas $D/book.xlsx"}));
    EXPECT_EQ(filesUnder(m_root), (Files{{"home", kFolder}}));
}

// A write that runs out of room half-way, as on a full disk: the file size
// limit holds for root too. SIGXFSZ is ignored so the write fails with EFBIG.
TEST_F(SaveFlowTest, failureAWriteCutShortLeavesTheOldFileByteForByte)
{
    // At 1,013 bytes the old file is far below the size limit set later, and its \r\n would show a
    // change of line ends.
    const std::string old = "OLD LISTING\r\n" + std::string(1000, 'o');
    create({{"listing.xlsx", old}});
    CellStore cells;
    // The numbers differ from row to row, so the cells do not shrink to almost nothing when an
    // .xlsx file is compressed; the output has to pass 256 KiB in each of the formats for the test
    // to mean anything.
    for (std::int64_t row = 1; row <= 200'000; ++row) {
        cells.set(row, 1, std::string("Q").append(std::to_string(row * 7919)).append("_WXP "));
        cells.set(row, 2, std::string("MS").append(std::to_string(row * 104729)).append(" "));
    }
    const WriteWorkbook real = [&cells](const std::string& path, FileFormat format,
                                        std::string& error) {
        return writeSheetFile(cells, "Sheet1", path, format, error);
    };
    for (const char* target : {"listing.xlsx", "listing.csv", "listing.xml"}) {
        SCOPED_TRACE(target);
        // listing.xlsx was made above; the others are added as their turn comes and stay, for the
        // check of the whole folder at the end.
        if (std::string(target) != "listing.xlsx")
            create({{target, old}});
        m_prompts.records.clear();
        m_prompts.yesNoAnswers = {true};

        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without being root.
        rlimit small = saved;
        small.rlim_cur = 256 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The limit and the ignored signal hold for the whole process, so they surround just this
        // call. The limit is lifted before the signal's old handling returns, so no write can meet
        // the limit with the default action, which ends the process.
        const std::optional<std::string> result =
            saveWorkbook(m_prompts, "Book1", at(target), real);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        EXPECT_FALSE(result);
        const std::vector<std::string> prompts = asked();
        ASSERT_EQ(prompts.size(), 3u);
        // rfind with position 0 can match only at the start, so this tests for a prefix. The
        // reason after the colon is left open, as it may differ between the formats.
        EXPECT_EQ(prompts[1].rfind("message The workbook could not be saved as \"$D/" +
                                       std::string(target) + "\": ",
                                   0),
                  0u)
            << prompts[1];
        EXPECT_EQ(prompts[2], "saveas $D/" + std::string(target));
        EXPECT_EQ(contentOf(at(target)), old);
    }
    // Besides the old contents, this shows that no partly written file stayed behind after any of
    // the three failed saves.
    EXPECT_EQ(
        filesUnder(m_root),
        (Files{
            {"home", kFolder}, {"listing.xlsx", old}, {"listing.csv", old}, {"listing.xml", old}}));
}

// Fills `cells` and returns a writer that refers to them, so the caller's store must outlive the
// writer. It is built once and used for every format.
WriteWorkbook bigWorkbook(CellStore& cells)
{
    for (std::int64_t row = 1; row <= 100'000; ++row) {
        cells.set(row, 1, std::string("Q").append(std::to_string(row * 7919)).append("_WXP "));
        cells.set(row, 2, std::string("MS").append(std::to_string(row * 104729)).append(" "));
    }
    return [&cells](const std::string& path, FileFormat format, std::string& error) {
        return writeSheetFile(cells, "Sheet1", path, format, error);
    };
}

TEST_F(SaveFlowTest, failureAFullDiskLeavesTheOldFileByteForByte)
{
    ScratchMount disk(m_root / "disk", "size=256k");
    // Mounting needs rights that a test run may not have; without them the test is skipped, not
    // failed.
    if (!disk.mounted())
        GTEST_SKIP() << "no filesystem can be mounted here";
    CellStore cells;
    const WriteWorkbook write = bigWorkbook(cells);
    const std::string old = "OLD LISTING\r\n";
    for (const char* name : {"disk/listing.xlsx", "disk/listing.xml", "disk/listing.csv"}) {
        SCOPED_TRACE(name);
        // Made only now: a failed save must give back the room it took.
        create({{name, old}});
        // create() does not report a failed write, so this makes sure the old file really fitted.
        // If the save before had left its partial file, the small disk could still be full here.
        ASSERT_EQ(contentOf(at(name)), old);
        m_prompts.records.clear();
        m_prompts.yesNoAnswers = {true};
        EXPECT_FALSE(saveWorkbook(m_prompts, "Book1", at(name), write));
        // Just the failure message is counted; the replace question before it and the Save As
        // dialog after it are recorded under other kinds.
        ASSERT_EQ(m_prompts.ofKind(RecordedPrompts::Kind::Message).size(), 1u);
        EXPECT_EQ(contentOf(at(name)), old);
    }
    EXPECT_EQ(filesUnder(m_root / "disk"),
              (Files{{"listing.xlsx", old}, {"listing.xml", old}, {"listing.csv", old}}));
}

TEST_F(SaveFlowTest, failureAReadOnlyFilesystemLeadsToSaveAsElsewhere)
{
    ScratchMount disk(m_root / "disk", "size=256k");
    if (!disk.mounted())
        GTEST_SKIP() << "no filesystem can be mounted here";
    // Has to come before the filesystem is made read-only, after which the old file could not be
    // created.
    create({{"disk/listing.xml", "OLD"}});
    ASSERT_TRUE(disk.makeReadOnly());
    m_prompts.yesNoAnswers = {true};
    // Lies outside the mount, so the second attempt can succeed.
    m_prompts.saveAsAnswers = {at("elsewhere.xml")};
    EXPECT_EQ(saveWorkbook(m_prompts, "Book1", at("disk/listing.xml"), writerOf("NEW")),
              at("elsewhere.xml"));
    // The question comes before the attempt to write: the user agrees to the replacement first and
    // learns only then that the folder takes no file.
    EXPECT_EQ(asked(), (std::vector<std::string>{
                           kReplace,
                           "message The workbook could not be saved as \"$D/disk/listing.xml\": no "
                           "file can be created in its folder (Read-only file system).",
                           "saveas $D/disk/listing.xml"}));
    EXPECT_EQ(contentOf(at("disk/listing.xml")), "OLD");
    EXPECT_EQ(contentOf(at("elsewhere.xml")), "NEW");
}

// What stands at the target is not a regular file: the user hears what it
// is and picks another name; it is left as it was.
TEST_F(SaveFlowTest, failureOnlyARegularFileIsReplacedElseSaveAs)
{
    ::mkfifo(at("fifo.xml").c_str(), 0644);
    // Links lead to the device and to the missing file, so the flow has to look at what the link
    // names, while the link itself must survive.
    fs::create_symlink("/dev/null", m_root / "null.xml");
    fs::create_symlink("missing.xml", m_root / "dangling.xml");
    const int unix = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = at("socket.xml");
    // sun_path is a short fixed array. Strictly less leaves at least one byte of the zeroed
    // structure after the path, which ends it.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // bind creates the socket's entry in the folder, so it must succeed before the cases run.
    ASSERT_EQ(::bind(unix, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const struct {
        const char* name;
        const char* why;
        // For the two links this is the link's own type, because lstat does not follow them.
        mode_t type; // what lstat finds there afterwards
    } cases[] = {
        {"fifo.xml", "it is a FIFO (a named pipe), not a regular file", S_IFIFO},
        {"null.xml", "it is a character device, not a regular file", S_IFLNK},
        {"dangling.xml", "it is a symbolic link to missing.xml, which does not exist", S_IFLNK},
        {"socket.xml", "it is a socket, not a regular file", S_IFSOCK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompts.records.clear();
        // From the second round on, free.xml already exists. It is picked in Save As, so it is
        // replaced without a question.
        m_prompts.saveAsAnswers = {at("free.xml")};
        // No yes/no answer is queued: a target of these kinds is turned down before the replace
        // question would be asked.
        EXPECT_EQ(saveWorkbook(m_prompts, "Book1", at(c.name), writerOf("NEW")), at("free.xml"));
        EXPECT_EQ(asked(), (std::vector<std::string>{"message The workbook could not be saved as "
                                                     "\"$D/" +
                                                         std::string(c.name) + "\": " + c.why + ".",
                                                     "saveas $D/" + std::string(c.name)}));
        struct stat st {};
        ASSERT_EQ(::lstat(at(c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        EXPECT_EQ(contentOf(at("free.xml")), "NEW");
    }
    ::close(unix);
    // For root, replacing the file behind null.xml would put a regular file where the system's
    // null device was, so the device is checked as well as the link.
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(fs::exists(m_root / "missing.xml"));
}

// As root, a replaced file keeps another owner's name and group, on both ways
// of writing the new file.
TEST_F(SaveFlowTest, nominalAReplacedFileKeepsItsOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another owner";
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    ASSERT_TRUE(nobody != nullptr && nogroup != nullptr);
    // The environment variable picks the way of writing: without it the new file has no name until
    // it is put in place, with it the temporary file has a name. Owner, group and mode have to be
    // carried over on both ways.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        if (named)
            ::setenv("PATCHSHEET_NAMED_TEMPORARY", "1", 1);
        create({{"listing.xml", "OLD"}});
        ASSERT_EQ(::chown(at("listing.xml").c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
        // 0604 gives the group nothing but lets others read, unlike the 0644 of a new file under
        // the common mask 022, so a mode that was not carried over would show.
        ASSERT_EQ(::chmod(at("listing.xml").c_str(), 0604), 0);
        m_prompts.yesNoAnswers = {true};
        EXPECT_TRUE(saveWorkbook(m_prompts, "Book1", at("listing.xml"), writerOf("NEW")));
        ::unsetenv("PATCHSHEET_NAMED_TEMPORARY");
        struct stat st {};
        ASSERT_EQ(::stat(at("listing.xml").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobody->pw_uid);
        EXPECT_EQ(st.st_gid, nogroup->gr_gid);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        EXPECT_EQ(contentOf(at("listing.xml")), "NEW");
    }
}

// A writer that hands the path to another process (Calc) gets the target's
// name in a hidden folder of its own beside the target, removed afterwards
// with whatever that process left in it; any other gets a file without a name.
TEST_F(SaveFlowTest, nominalAWriterThatNeedsANameGetsAFolderOfItsOwnBesideTheTarget)
{
    for (const bool needsName : {false, true}) {
        SCOPED_TRACE(needsName ? "needs a name" : "needs none");
        // Takes the path the flow hands to the writer, to be examined after the save, when a
        // folder made for it is already gone.
        std::string given;
        WorkbookSaver saver;
        saver.write = [&](const std::string& path, FileFormat format, bool mend,
                          std::string& error) {
            given = path;
            if (needsName) // as Calc leaves its lock file beside what it writes
                writerOf("lock")((fs::path(path).parent_path() / ".~lock.book.xlsx#").string(),
                                 format, error);
            // Nothing here needs mending, so a flow that asked for it would make this save fail.
            return writerOf("NEW")(path, format, error) && !mend;
        };
        // Asked with the format and the mend flag, so a saver can need a real name for some saves
        // and not for others.
        saver.needsName = [needsName](FileFormat format, bool mend) {
            return needsName && format == FileFormat::Xlsx && !mend;
        };
        ASSERT_TRUE(saveWorkbook(m_prompts, "Book1", at("book.xlsx"), saver).path);
        if (needsName) {
            const fs::path folder = fs::path(given).parent_path();
            EXPECT_EQ(folder.parent_path(), m_root);
            // The prefix shows that the folder is hidden and named after the target; what follows
            // the last dot is left open.
            EXPECT_EQ(folder.filename().string().rfind(".book.xlsx.", 0), 0u) << given;
            EXPECT_EQ(fs::path(given).filename(), "book.xlsx");
        } else {
            // On Linux this path opens the file behind a descriptor of the process itself. Another
            // process would find its own descriptors there, which is why such a writer needs a
            // real name.
            EXPECT_EQ(given.rfind("/proc/self/fd/", 0), 0u) << given;
        }
        EXPECT_EQ(filesUnder(m_root), (Files{{"home", kFolder}, {"book.xlsx", "NEW"}}));
        // Otherwise the second round would find the file in place and ask whether to replace it.
        fs::remove(m_root / "book.xlsx");
    }
}

// A hard link is replaced as a new file, its other name keeping the old
// content; a symbolic link is followed, and the file it names replaced.
TEST_F(SaveFlowTest, nominalAHardLinkIsReplacedAsANewFileASymbolicLinkFollowed)
{
    create({{"listing.xml", "OLD"}, {"named.xml", "NAMED"}});
    fs::create_hard_link(m_root / "listing.xml", m_root / "other.xml");
    fs::create_symlink("named.xml", m_root / "link.xml");
    // One answer for each save, since both targets exist.
    m_prompts.yesNoAnswers = {true, true};
    ASSERT_TRUE(saveWorkbook(m_prompts, "Book1", at("listing.xml"), writerOf("NEW")));
    ASSERT_TRUE(saveWorkbook(m_prompts, "Book1", at("link.xml"), writerOf("LINKED")));
    EXPECT_EQ(contentOf(at("listing.xml")), "NEW");
    // Writing into the existing file would change this name too, as both names share one inode;
    // the old content shows that a new file took over listing.xml.
    EXPECT_EQ(contentOf(at("other.xml")), "OLD");
    EXPECT_TRUE(fs::is_symlink(m_root / "link.xml"));
    EXPECT_EQ(contentOf(at("named.xml")), "LINKED");
}

// Cells a format cannot hold: named once the file and format are chosen,
// before anything is written; mended only after Yes, else Save As.
struct MendCase {
    // One row of the table for cells that do not fit the format, run once with each of the two
    // savers.
    const char* name;
    std::string target;
    std::deque<bool> yesNo;
    std::deque<std::optional<std::string>> saveAs;
    std::optional<std::string> saved;
    std::vector<std::string> asked;
    // Left empty when nothing is saved, as it is then not compared.
    testing::Rows rows; // what the saved file reads back as
};

// Longer than the 32,767 characters an .xlsx cell holds, so 7,233 would be cut.
const std::string kLong(40'000, 'L');
// Names B2 alone: the control character in A1 is no obstacle in .xlsx and reads back unchanged.
const std::string kXlsxQuestion =
    "yesno Not every cell can be saved as it is in \"book.xlsx\":\nCell B2 holds more than the "
    "32767 characters a cell of an .xlsx file can hold; it would be cut after the 32767th."
    "\n\nDo you want to save it with these cells changed so? Choose No to pick another name or "
    "format in Save As: a .csv file holds every value.";

TEST_F(SaveFlowTest, nominalCellsAFormatCannotHoldAreNamedBeforeAnythingIsWritten)
{
    // Two cells, each a problem for one format: A1 holds a control character that XML cannot hold,
    // B2 is too long for .xlsx. A .csv file takes both as they are.
    CellStore cells;
    cells.set(1, 1, "bell\x07");
    cells.set(2, 2, kLong);
    const sheetfile::NamedSheet sheets[] = {{"Sheet1", cells}};
    WorkbookSaver saver;
    saver.check = [&](FileFormat format) { return sheetfile::checkCells(sheets, format); };
    // The flag arrives as true only after the user agreed, and it alone allows the long cell to be
    // cut.
    saver.write = [&](const std::string& path, FileFormat format, bool mend, std::string& error) {
        return sheetfile::writeWorkbookFile(sheets, path, format, error, {.cutLongCells = mend});
    };
    // In the second row the No leads to Save As, and book.csv is then checked for its own format:
    // it holds all 40,000 characters, so no second question follows. In the last row only A1 is
    // changed, to the bytes EF BF BD of U+FFFD, while the long cell stays whole in XML.
    const std::vector<MendCase> cases = {
        {"yes_saves_the_long_cell_cut",
         "book.xlsx",
         {true},
         {},
         "book.xlsx",
         {kXlsxQuestion},
         {{"bell\x07"}, {"", std::string(32'767, 'L')}}},
        {"no_then_csv_in_save_as_keeps_every_value",
         "book.xlsx",
         {false},
         {"book.csv"},
         "book.csv",
         {kXlsxQuestion, "saveas $D/book.xlsx"},
         {{"bell\x07"}, {"", kLong}}},
        {"no_then_cancel_writes_nothing",
         "book.xlsx",
         {false},
         {std::nullopt},
         std::nullopt,
         {kXlsxQuestion, "saveas $D/book.xlsx"},
         {}},
        {"xml_names_the_control_character",
         "book.xml",
         {true},
         {},
         "book.xml",
         {"yesno Not every cell can be saved as it is in \"book.xml\":\nCell A1 holds control "
          "characters, U+FFFE or U+FFFF, which XML cannot hold; each would be written as the "
          "replacement character U+FFFD.\n\nDo you want to save it with these cells changed so? "
          "Choose No to pick another name or format in Save As: a .csv file holds every value."},
         {{"bell\xEF\xBF\xBD"}, {"", kLong}}},
    };
    // The same with the built-in saver, whose write checks the cells as it goes.
    const sheetfile::CellSheets rows(sheets);
    const WorkbookSaver builtin = sheetFileSaver(rows);
    // The cast gives both pointers one type, without which the type of the braced list could not
    // be deduced.
    for (const WorkbookSaver* s : {static_cast<const WorkbookSaver*>(&saver), &builtin})
        for (const MendCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (s == &builtin ? " (built-in saver)" : ""));
            m_prompts.records.clear();
            m_prompts.yesNoAnswers = c.yesNo;
            // The answers are appended below, so one left over from the row before would be taken
            // first.
            m_prompts.saveAsAnswers.clear();
            for (const auto& answer : c.saveAs)
                m_prompts.saveAsAnswers.push_back(answer ? std::optional(at(*answer))
                                                         : std::nullopt);
            // A saver does not convert to the helper's writer type, so this call finds the flow
            // itself through the namespace of its arguments and gets the full result.
            const SaveResult result = saveWorkbook(m_prompts, "Book1", at(c.target), *s);
            EXPECT_EQ(result.path, c.saved ? std::optional(at(*c.saved)) : std::nullopt);
            EXPECT_FALSE(result.gone);
            EXPECT_EQ(asked(), c.asked);
            if (c.saved) {
                const testing::ReadBack back = testing::readBack(at(*c.saved));
                ASSERT_TRUE(back.ok) << back.error;
                EXPECT_EQ(back.rows, c.rows);
                // Makes room for the next row, which expects no question about replacing, and lets
                // the check below hold for saved and unsaved rows alike.
                fs::remove(at(*c.saved));
            }
            EXPECT_EQ(filesUnder(m_root), (Files{{"home", kFolder}}));
        }
}

// A workbook whose application went away while it was written: no Save As,
// which could not write it either; the caller is told.
TEST_F(SaveFlowTest, failureAWorkbookGoneWhileWrittenIsNotOfferedSaveAs)
{
    WorkbookSaver saver;
    saver.write = [](const std::string&, FileFormat, bool, std::string& error) {
        error = "LibreOffice Calc stopped while writing it";
        return false;
    };
    // Reports the application as gone from the start, but the flow has reason to act on it only
    // once the write has failed.
    saver.gone = [] { return true; };
    const SaveResult result = saveWorkbook(m_prompts, "Book1", at("book.xlsx"), saver);
    EXPECT_FALSE(result.path);
    EXPECT_TRUE(result.gone);
    // Not even the writer's reason is shown: the flow leaves it to the caller, who learns of it
    // through `gone`.
    EXPECT_TRUE(m_prompts.records.empty());
    EXPECT_EQ(filesUnder(m_root), (Files{{"home", kFolder}}));
}

// Stands outside the fixture, so it saves and restores HOME itself. Only the text of the path is
// checked; nothing is written, so the folder need not exist.
TEST(ProposedSavePath, nominalBookNameInTheHomeFolder)
{
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(proposedSavePath("Book3"), "/home/someone/Book3.xlsx");
    ::setenv("HOME", home.c_str(), 1);
}

} // namespace
} // namespace patchsheet::spreadsheet
