// The whole-listing read as each system does it, with no Qt: real files in a
// folder of the test's own, read by the same code the converter reads with.

#include "loader/filereading.h"
#include "loader/memory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

namespace patchsheet {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kDevice = "NUL";
#else
// Can be opened like a file but is not a regular one, which is what the NotRegular cases need.
constexpr const char* kDevice = "/dev/null";
#endif

void setVariable(const char* name, const char* value) // nullptr unsets it
{
#ifdef _WIN32
    ::_putenv_s(name, value != nullptr ? value : ""); // empty unsets it there
#else
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

// Gives each test a folder named after it, emptied before the test and removed after it.
class FileReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() / (std::string("patchsheet-read-") + info->name());
        // Clears what an interrupted run may have left under the same name; a folder that does not
        // exist is no error here.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // Done here rather than in the test, so that the memory limit is lifted even when an
        // assertion ends the test early.
        setVariable("PATCHSHEET_TEST_MEMORY_AVAILABLE", nullptr);
        // With an error code the removal does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // An empty name gives the folder itself, which the "a folder" case relies on.
    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before the path is returned. Binary mode keeps Windows from altering the line ends.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

private:
    fs::path m_dir;
};

// A text whose every byte says where it stands, so that a part read at the
// wrong offset shows.
std::string numbered(std::size_t size)
{
    std::string text;
    text.reserve(size + 16);
    // The text starts "0\r\n1 2 3 4 5 6 7\r\n8 ", with a CR LF after each multiple of 7. The last
    // piece may overshoot, so the resize cuts it: size 1 gives "0", and size 0 skips the loop.
    for (std::size_t i = 0; text.size() < size; ++i)
        text += std::to_string(i) + (i % 7 == 0 ? "\r\n" : " ");
    text.resize(size);
    return text;
}

TEST_F(FileReading, AFileIsReadWholeAndClaimsItsMemory)
{
    // Past 16 MB the file is read in parts at once.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{40} << 20}) {
        SCOPED_TRACE(size);
        const std::string text = numbered(size);
        const std::string file = write("listing.xml", text);
        for (const ListingSource source : {ListingSource::File, ListingSource::FileOrPipe}) {
            std::string bytes;
            ReadError error;
            // Declared anew for each read, so that the bytes claimed are those of this read alone.
            MemoryClaim claim;
            ASSERT_TRUE(readWholeListing(file, source, bytes, error, claim)) << error.description;
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a failure,
            // up to 40 MB each.
            EXPECT_TRUE(bytes == text) << "the bytes differ from the file's";
            EXPECT_GE(claim.bytes(), size);
        }
    }
}

TEST_F(FileReading, WhatCannotBeReadSaysWhy)
{
    // Has to exist as a regular file: it is the parent in the "inner.xml" case, which expects
    // ENOTDIR where a missing parent would give ENOENT.
    const std::string file = write("listing.xml", "<Patch/>");
    const struct {
        const char* name;
        std::string path;
        ListingSource source;
        ReadError::Kind kind;
        // The errno value expected beside the kind.
        int number;
    } cases[] = {
        {"nothing there", path("missing.xml"), ListingSource::FileOrPipe, ReadError::Kind::Open,
         ENOENT},
        {"a path under a regular file", file + "/inner.xml", ListingSource::FileOrPipe,
         ReadError::Kind::Open, ENOTDIR},
        {"a folder", path(""), ListingSource::FileOrPipe, ReadError::Kind::Folder, EISDIR},
        {"a device, for the window", kDevice, ListingSource::File, ReadError::Kind::NotRegular,
         EINVAL},
        {"a device, for the converter", kDevice, ListingSource::FileOrPipe,
         ReadError::Kind::NotRegular, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        ReadError error;
        MemoryClaim claim;
        ASSERT_FALSE(readWholeListing(c.path, c.source, bytes, error, claim));
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.number, c.number) << error.description;
        EXPECT_FALSE(error.description.empty());
        EXPECT_EQ(claim.bytes(), 0u) << "nothing read, nothing claimed";
    }
}

TEST_F(FileReading, AFileLargerThanTheMemoryFreeIsRefusedBeforeItIsRead)
{
    const std::string file = write("listing.xml", numbered(1 << 20));
    // Set just below the file's size: 1 << 20 is 1048576 bytes, 48576 more than the figure given
    // here.
    setVariable("PATCHSHEET_TEST_MEMORY_AVAILABLE", "1000000");
    std::string bytes;
    ReadError error;
    MemoryClaim claim;
    ASSERT_FALSE(readWholeListing(file, ListingSource::FileOrPipe, bytes, error, claim));
    EXPECT_EQ(error.kind, ReadError::Kind::NoMemory);
    // The description is built from the size of the whole file, not from what is lacking.
    EXPECT_EQ(error.description, noMemoryDescription(1 << 20));
    EXPECT_TRUE(bytes.empty());
}

TEST(SystemMemory, TheSystemTellsWhatIsAvailable)
{
    // The machine's own figure: some memory, and no more than a terabyte.
    const std::optional<std::uint64_t> free = systemAvailableMemory();
    // The optional must hold a value before the two lines below dereference it.
    ASSERT_TRUE(free);
    EXPECT_GT(*free, std::uint64_t{16} << 20);
    // The shift needs the 64-bit type: moving a 32-bit int by 40 places is undefined.
    EXPECT_LT(*free, std::uint64_t{1} << 40);
}

} // namespace
} // namespace patchsheet
