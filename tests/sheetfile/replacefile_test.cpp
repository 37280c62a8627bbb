// Replacing a file: what the new file keeps of the old one, where the file
// system refuses a change (the refusals injected) and where it does not,
// read back by getfacl and getfattr; and the folder made for a writer that
// is another program, removed whole after the save and by a signal.

#include "sheetfile/replacefile.h"
#include "sheetfile/signalcleanup.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace patchsheet::sheetfile {
namespace {

namespace fs = std::filesystem;

// The errno each change fails with in the case being run.
std::map<std::string, int> g_refused;

int refused(const char* change)
{
    const auto found = g_refused.find(change);
    return found == g_refused.end() ? 0 : found->second;
}

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

// What a shell command prints; the command must succeed.
std::string output(const std::string& command)
{
    std::string text;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "<popen failed>";
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        text.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return text;
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

ReplaceOptions named(bool named)
{
    ReplaceOptions options;
    options.namedTemporary = named;
    return options;
}

WriteFile writing(const std::string& content)
{
    return [content](const std::string& path, std::string& error) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        if (!out)
            error = "cannot write";
        return static_cast<bool>(out);
    };
}

void put(const std::string& path, const std::string& content)
{
    std::string error;
    ASSERT_TRUE(writing(content)(path, error)) << path;
}

class ReplaceFileTest : public ::testing::Test {
protected:
    ReplaceFileTest()
    {
        std::string made = (fs::temp_directory_path() / "replacefile-XXXXXX").string();
        m_dir = ::mkdtemp(made.data()) != nullptr ? made : std::string();
    }
    ~ReplaceFileTest() override
    {
        setChangeFaultForTesting(nullptr);
        g_refused.clear();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string at(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

// The old file: its owner's group may read only, a named user may write
// (the mask lets the group class write, so the mode's group bits say rw),
// and it carries an attribute of each kept namespace.
const char* const kAcl = "u:4321:rw-,g::r--,m::rw-,o::---";

struct RefusalCase {
    const char* name;
    std::map<std::string, int> refused;
    std::string error; // empty: saved
    const char* mode;  // as stat prints it afterwards; "" for what the file was made with
    bool acl, origin, security;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class Refusals : public ReplaceFileTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, whatTheFileSystemRefusesIsSkippedAndTheRestKept)
{
    const RefusalCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "a security.* attribute and another owner need root";
    if (std::system("command -v setfacl >/dev/null && command -v setfattr >/dev/null") != 0)
        GTEST_SKIP() << "setfacl and setfattr are not installed (packages acl and attr)";
    for (const bool inFolder : {false, true}) {
        SCOPED_TRACE(inFolder ? "in a folder of its own" : "without a name");
        const std::string target = at("book.xlsx");
        put(target, "OLD");
        const std::string q = "'" + target + "'";
        output("chmod 640 " + q + " && chown nobody:nogroup " + q + " && setfacl -m " + kAcl + " " +
               q + " && setfattr -n user.origin -v site7 " + q +
               " && setfattr -n security.patchsheet -v kept " + q);
        const std::string aclBefore = output("getfacl -cnp " + q);
        g_refused = c.refused;
        setChangeFaultForTesting(refused);
        std::string error;
        const ReplaceResult result =
            writeBesideAndRename(target, writing("NEW"), error, named(inFolder));
        setChangeFaultForTesting(nullptr);

        EXPECT_EQ(error, c.error);
        EXPECT_EQ(result, c.error.empty() ? ReplaceResult::Written : ReplaceResult::Failed);
        EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"book.xlsx"}) << "nothing left beside it";
        if (!c.error.empty()) {
            EXPECT_EQ(contentOf(target), "OLD");
            EXPECT_EQ(output("getfacl -cnp " + q), aclBefore);
            continue;
        }
        EXPECT_EQ(contentOf(target), "NEW");
        const std::string owner = c.refused.count("fchown") ? "root:root\n" : "nobody:nogroup\n";
        if (*c.mode != '\0')
            EXPECT_EQ(output("stat -c '%a %U:%G' " + q), std::string(c.mode) + " " + owner);
        else
            EXPECT_EQ(output("stat -c '%U:%G' " + q), owner);
        const std::string acl = output("getfacl -cnp " + q);
        if (c.acl)
            EXPECT_EQ(acl, aclBefore);
        else
            EXPECT_EQ(acl.find("user:4321"), std::string::npos) << acl;
        const std::string attributes =
            output("getfattr --absolute-names -d -m '^(user|security)\\.' " + q);
        EXPECT_EQ(attributes.find("user.origin=\"site7\"") != std::string::npos, c.origin)
            << attributes;
        EXPECT_EQ(attributes.find("security.patchsheet=\"kept\"") != std::string::npos, c.security)
            << attributes;
        fs::remove(target);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Refusals,
    ::testing::Values(
        RefusalCase{"nothing_refused", {}, "", "660", true, true, true},
        // Without its ACL, the group may read only, as its entry said; the named user loses out.
        RefusalCase{"acl_not_supported",
                    {{"system.posix_acl_access", ENOTSUP}},
                    "",
                    "640",
                    false,
                    true,
                    true},
        RefusalCase{"acl_not_permitted",
                    {{"system.posix_acl_access", EPERM}},
                    "",
                    "640",
                    false,
                    true,
                    true},
        RefusalCase{"user_attributes_not_supported",
                    {{"user.origin", ENOTSUP}},
                    "",
                    "660",
                    true,
                    false,
                    true},
        RefusalCase{"security_attribute_without_privilege",
                    {{"security.patchsheet", EPERM}},
                    "",
                    "660",
                    true,
                    true,
                    false},
        RefusalCase{"security_attribute_refused_by_a_security_module",
                    {{"security.patchsheet", EACCES}},
                    "",
                    "660",
                    true,
                    true,
                    false},
        // vfat through FUSE: the file keeps the mode it was made with.
        RefusalCase{"no_chmod_chown_or_acl",
                    {{"fchown", ENOSYS}, {"fchmod", ENOSYS}, {"system.posix_acl_access", ENOSYS}},
                    "",
                    "",
                    false,
                    true,
                    true},
        RefusalCase{"chown_not_permitted", {{"fchown", EPERM}}, "", "660", true, true, true},
        RefusalCase{"attribute_without_room",
                    {{"user.origin", ENOSPC}},
                    "its extended attribute user.origin cannot be kept (No space left on device)",
                    "",
                    true,
                    true,
                    true},
        RefusalCase{"acl_lost_to_an_error",
                    {{"system.posix_acl_access", EIO}},
                    "its access control list cannot be kept (Input/output error)",
                    "",
                    true,
                    true,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// A file without an ACL in a folder whose default ACL names a user: the new
// file, which takes that default where it is made, has no ACL either.
TEST_F(ReplaceFileTest, aFileWithoutAnAclGetsNoneFromItsFoldersDefault)
{
    if (std::system("command -v setfacl >/dev/null") != 0)
        GTEST_SKIP() << "setfacl is not installed (package acl)";
    const std::string target = at("book.xlsx");
    put(target, "OLD");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    output("setfacl -d -m u:4321:rwx '" + m_dir.string() + "'");
    for (const bool inFolder : {false, true}) {
        SCOPED_TRACE(inFolder ? "in a folder of its own" : "without a name");
        std::string error;
        ASSERT_EQ(writeBesideAndRename(target, writing("NEW"), error, named(inFolder)),
                  ReplaceResult::Written)
            << error;
        EXPECT_EQ(output("getfacl -cnp '" + target + "'"), "user::rw-\ngroup::r--\nother::---\n\n");
        EXPECT_EQ(contentOf(target), "NEW");
    }
}

// A target with a second name is replaced as a new file; a symbolic link is
// followed, and the file it names replaced.
TEST_F(ReplaceFileTest, aHardLinkKeepsTheOldContentUnderItsOtherName)
{
    put(at("book.xlsx"), "OLD");
    fs::create_hard_link(at("book.xlsx"), at("other.xlsx"));
    std::string error;
    ASSERT_TRUE(writeBesideAndRename(at("book.xlsx"), writing("NEW"), error)) << error;
    EXPECT_EQ(contentOf(at("book.xlsx")), "NEW");
    EXPECT_EQ(contentOf(at("other.xlsx")), "OLD");
    EXPECT_EQ(fs::hard_link_count(at("book.xlsx")), 1u);

    fs::create_symlink("other.xlsx", at("link.xlsx"));
    ASSERT_EQ(resolveLink(at("link.xlsx")), fs::canonical(at("other.xlsx")).string());
    ASSERT_TRUE(writeBesideAndRename(resolveLink(at("link.xlsx")), writing("LINKED"), error))
        << error;
    EXPECT_TRUE(fs::is_symlink(at("link.xlsx")));
    EXPECT_EQ(contentOf(at("other.xlsx")), "LINKED");
}

// The writer that is another program (Calc) writes under the target's name in
// a hidden folder of its own, where its lock file and temporaries go too; the
// folder goes whole, whether the write succeeds or fails, and a lock file or
// temporary of the user's own beside the target is never touched.
TEST_F(ReplaceFileTest, aWriterGivenANameWritesInAFolderOfItsOwnThatGoesWhole)
{
    const std::set<std::string> users = {".~lock.book.xlsx#", "lu123.tmp"};
    for (const std::string& name : users)
        put(at(name), "the user's");
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "the write succeeds" : "the write fails");
        std::string given;
        const WriteFile calc = [&](const std::string& path, std::string& error) {
            given = path;
            const fs::path folder = fs::path(path).parent_path();
            writing("lock")((folder / ".~lock.book.xlsx#").string(), error);
            writing("temporary")((folder / "lu4567.tmp").string(), error);
            fs::create_directories(folder / "deeper" / "still");
            writing("x")((folder / "deeper" / "still" / "x").string(), error);
            if (!succeeds) {
                error = "Calc stopped";
                return false;
            }
            return writing("NEW")(path, error);
        };
        std::string error;
        const ReplaceResult result =
            writeBesideAndRename(at("book.xlsx"), calc, error, named(true));
        EXPECT_EQ(result, succeeds ? ReplaceResult::Written : ReplaceResult::Failed) << error;
        const fs::path folder = fs::path(given).parent_path();
        EXPECT_EQ(fs::path(given).filename(), "book.xlsx");
        EXPECT_EQ(folder.parent_path(), m_dir);
        EXPECT_EQ(folder.filename().string().rfind(".book.xlsx.", 0), 0u) << given;
        EXPECT_EQ(folder.filename().string().size(), std::string(".book.xlsx.XXXXXX").size());
        std::set<std::string> expected = users;
        if (succeeds)
            expected.insert("book.xlsx");
        EXPECT_EQ(namesIn(m_dir), expected);
        for (const std::string& name : users)
            EXPECT_EQ(contentOf(at(name)), "the user's");
        fs::remove(at("book.xlsx"));
    }
}

// SIGINT, SIGTERM and SIGHUP remove the folder whole, then end the program as
// they would have.
TEST_F(ReplaceFileTest, aSignalRemovesTheFolderWholeThenEndsTheProgram)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const fs::path folder = m_dir / ".book.xlsx.abcdef";
        fs::create_directories(folder / "deeper");
        for (const char* name : {"book.xlsx", ".~lock.book.xlsx#", "lu4567.tmp", "deeper/x"})
            put((folder / name).string(), "x");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const FolderRemovedWhole removed(folder.string());
            ::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_TRUE(namesIn(m_dir).empty());
    }
}

} // namespace
} // namespace patchsheet::sheetfile
