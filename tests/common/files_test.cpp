/*
 * Checks fileKind, fileSize, fileIdentity and isTerminal against real files, links and devices
 * rather than mocks. The fixture gives each test an empty folder, and its path() and write()
 * helpers build names and files inside it. Where the system lacks FIFOs or refuses a symbolic
 * link, the test skips what depends on them.
 */
#include "common/files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace patchsheet {
namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed at the end.
class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() / (std::string("patchsheet-files-") + info->name());
        // A run that was killed never reached TearDown, so its leftovers go first; otherwise
        // creating the hard link, say, would fail on an existing name.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // The error_code overload doesn't throw, so a folder that can't be removed doesn't fail
        // the test.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::string path(const char* name) const { return (m_dir / name).string(); }

    std::string write(const char* name, const std::string& bytes) const
    {
        // Binary mode keeps "\n" one byte on Windows too, so "<Patch/>\n" is 8 + 1 = 9 bytes. The
        // temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

private:
    fs::path m_dir;
};

#ifdef _WIN32
constexpr const char* kDevice = "NUL";
#else
constexpr const char* kDevice = "/dev/null";
#endif

TEST_F(Files, KindAndSizeOfWhatIsThere)
{
    const std::string file = write("listing.xml", "<Patch/>\n");
    const std::string empty = write("empty.xml", "");
    const struct {
        const char* name;
        std::string path;
        FileKind kind;
        std::optional<std::uint64_t> size;
    } cases[] = {
        {"a regular file", file, FileKind::Regular, 9},
        {"an empty file", empty, FileKind::Regular, 0},
        {"a folder", path(""), FileKind::Folder, std::nullopt},
        {"nothing there", path("missing.xml"), FileKind::Missing, std::nullopt},
        {"a path under a regular file", file + "/inner.xml", FileKind::Missing, std::nullopt},
        {"an empty path", "", FileKind::Missing, std::nullopt},
        {"a device", kDevice, FileKind::Other, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileKind(c.path), c.kind);
        EXPECT_EQ(fileSize(c.path), c.size);
    }
}

TEST_F(Files, IdentityIsTheFileNotTheName)
{
    const std::string a = write("a.xml", "a");
    const std::string b = write("b.xml", "a");
    // Two empty optionals compare equal, so without this the equality checks below could pass with
    // no identity found.
    ASSERT_TRUE(fileIdentity(a));
    EXPECT_EQ(fileIdentity(a), fileIdentity(path("./a.xml")));
    EXPECT_NE(fileIdentity(a), fileIdentity(b)) << "same bytes, two files";
    EXPECT_EQ(fileIdentity(path("missing.xml")), std::nullopt);

    fs::create_hard_link(a, path("hard.xml"));
    EXPECT_EQ(fileIdentity(path("hard.xml")), fileIdentity(a));

    std::error_code ec;
    fs::create_symlink(a, path("soft.xml"), ec);
    if (ec)
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    EXPECT_EQ(fileKind(path("soft.xml")), FileKind::Regular) << "a link is followed";
    EXPECT_EQ(fileIdentity(path("soft.xml")), fileIdentity(a));
    // The target's one byte, not the length of the path the link stores.
    EXPECT_EQ(fileSize(path("soft.xml")), 1u);
    // The bytes live on under hard.xml, but the symbolic link holds the removed name.
    fs::remove(a);
    EXPECT_EQ(fileKind(path("soft.xml")), FileKind::Missing) << "a dangling link";
}

TEST_F(Files, FifoIsOther)
{
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs are POSIX's";
#else
    // Nothing opens this FIFO for writing, so a blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(fileKind(path("fifo")), FileKind::Other);
    EXPECT_EQ(fileSize(path("fifo")), std::nullopt);
    EXPECT_TRUE(fileIdentity(path("fifo")));
#endif
}

TEST_F(Files, AFileIsNoTerminal)
{
    const std::string file = write("out.txt", "");
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(isTerminal(stream));
    std::fclose(stream);
    EXPECT_FALSE(isTerminal(nullptr));
}

} // namespace
} // namespace patchsheet
