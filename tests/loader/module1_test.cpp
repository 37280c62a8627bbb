/*
 * Checks how a file becomes text: which bytes come back unchanged, which are decoded from
 * Windows-1252, UTF-16 or UTF-32, and what the notes or a message box then say. Many tests write
 * bytes into a temporary directory, read them with ReadTextFile while a RecordedPrompts keeps the
 * boxes as records, and compare text, notes and records. Others set how much memory the loader
 * finds free through an environment variable, then check that claims add up, wait for one another
 * or are refused. That variable belongs to the whole process, so a limit holds for the lifetime of
 * the AvailableMemory object that set it. The last test reads a named pipe, with a second thread
 * writing into it.
 */
#include "loader/filereading.h"
#include "loader/memory.h"
#include "loader/module1.h"
#include "recordedprompts.h"

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace patchsheet {
namespace {

using testing::RecordedPrompts;
namespace fs = std::filesystem;

// GoogleTest makes a new fixture for each test, so each starts with an empty temporary directory
// of its own, removed with m_dir. Within one test a name may be written again: the later bytes
// replace the earlier ones.
class LoaderTest : public ::testing::Test {
protected:
    // Gives a name inside the temporary directory without creating anything, so it also serves for
    // a file that must be absent and for the folder and pipe the tests make themselves.
    std::string path(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        const std::string p = path(name);
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file is closed before its path is returned. Binary mode keeps line ends
        // as given.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Loads and expects exactly one box with the given title (none when empty).
    std::string load(const std::string& p, const std::string& expectedTitle = {})
    {
        // A new recorder for this load, so the counts below are of its boxes alone.
        RecordedPrompts prompts;
        const std::string text = ReadTextFile(p, prompts);
        if (expectedTitle.empty()) {
            // The streamed message is evaluated only when the check fails, so front() is not
            // reached on an empty list.
            EXPECT_TRUE(prompts.records.empty()) << prompts.records.front().text;
        } else {
            EXPECT_EQ(prompts.records.size(), 1u);
            // EXPECT_EQ goes on after a failure, so front() needs this guard for a load that
            // showed no box.
            if (!prompts.records.empty()) {
                // Kept for the caller, which checks the box's text. A load that expects no box
                // leaves the former record in place.
                m_last = prompts.records.front();
                EXPECT_EQ(m_last.title, expectedTitle);
                EXPECT_EQ(m_last.icon, Prompts::Icon::Stop);
            }
        }
        return text;
    }

    QTemporaryDir m_dir;
    RecordedPrompts::Record m_last{};
};

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold just letters, digits and underscores. Bytes with a NUL among them need a std::string of
// explicit length, as a plain literal would end at the first NUL.
struct TextCase {
    const char* name;
    std::string bytes;
    std::string text; // as UTF-8
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoaderText : public LoaderTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(LoaderText, ReadsTheWholeFileUnchanged)
{
    const TextCase& c = GetParam();
    // With no title given, load also checks that no box was shown, so a file that had to be
    // decoded is read as silently as one that passes unchanged.
    EXPECT_EQ(load(write("listing.xml", c.bytes)), c.text);
}

// ASCII text written in UTF-16 or UTF-32 (`unit` bytes a character).
std::string wide(std::string_view ascii, std::size_t unit, bool littleEndian)
{
    std::string out;
    for (const char c : ascii) {
        // The character goes into the first byte of its unit or into the last, with NULs in the
        // others: '<' with a unit of 4 gives 3C 00 00 00 little-endian and 00 00 00 3C big-endian.
        std::string u(unit, '\0');
        u[littleEndian ? 0 : unit - 1] = c;
        out += u;
    }
    return out;
}

// Must stand ahead of kTexts, which copies it: within one source file such objects are built in
// the order of their definitions.
const std::string kTag = "<a b=\"1\"/>\r\n";

// Some expected values worked out: the UTF-16 units D83D DE00 are one character, U+1F600, or F0 9F
// 98 80. The UTF-32 unit 00 00 11 00 is 0x110000, one past the last code point, so it becomes
// U+FFFD (EF BF BD), and the two bytes left over become a second one together. The UTF-32
// little-endian mark begins with the UTF-16 one, FF FE, so the longer mark has to be tried first.
// Literals are split before "b" and "e" because a hex escape would swallow those letters as
// digits.
const TextCase kTexts[] = {
    {"nominal_crlf_and_tabs", "<a>\r\n\tb=\"1\"\r\n", "<a>\r\n\tb=\"1\"\r\n"},
    {"nominal_bare_line_feeds_stay", "a\nb\n\n", "a\nb\n\n"},
    {"nominal_valid_utf8_as_is", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC",
     "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"},
    {"nominal_byte_order_mark_kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
    {"windows1252_one_character_per_byte", "caf\xE9 \x80 \x93\x94",
     "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9C\xE2\x80\x9D"},
    {"windows1252_unassigned_bytes_become_c1_controls", "\x81\x8D\x8F\x90\x9D",
     "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
    {"windows1252_truncated_utf8_sequence", "ab\xC3", "ab\xC3\x83"},
    {"utf16_little_endian_after_its_mark",
     std::string("\xFF\xFE"
                 "a\0\xE9\0\r\0\n\0",
                 10),
     "a\xC3\xA9\r\n"},
    {"utf16_big_endian_after_its_mark", std::string("\xFE\xFF\0a\x30\x42", 6), "a\xE3\x81\x82"},
    {"utf16_surrogate_pair_is_one_character", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6),
     "\xF0\x9F\x98\x80"},
    {"utf16_unpaired_surrogate_and_odd_byte_are_marked", std::string("\xFF\xFE\x00\xD8x", 5),
     "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"utf32_little_endian_after_its_mark_before_utf16s",
     "\xFF\xFE" + std::string("\0\0", 2) + wide("a\n", 4, true) + std::string("\xE9\0\0\0", 4),
     "a\n\xC3\xA9"},
    {"utf32_big_endian_after_its_mark",
     std::string("\0\0\xFE\xFF", 4) + std::string("\0\x01\xF6\x00", 4) + wide("b", 4, false),
     "\xF0\x9F\x98\x80"
     "b"},
    {"utf16_little_endian_without_a_mark", wide(kTag, 2, true), kTag},
    {"utf16_big_endian_without_a_mark_after_blanks", wide(" \t\r\n" + kTag, 2, false),
     " \t\r\n" + kTag},
    {"utf32_little_endian_without_a_mark", wide(kTag, 4, true), kTag},
    {"utf32_big_endian_without_a_mark", wide("\n" + kTag, 4, false), "\n" + kTag},
    {"utf32_past_u10ffff_and_trailing_bytes_are_marked",
     std::string("\xFF\xFE\0\0\0\0\x11\0", 8) + "ab", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"utf8_with_a_declaration_naming_utf16_stays_utf8",
     "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a/>",
     "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a/>"},
    {"nul_bytes_after_other_text_do_not_make_utf16", std::string("x<\0a\0", 5),
     std::string("x<\0a\0", 5)},
    {"mixed_stray_byte_changes_one_character",
     "Gr\xC3\xBC\xC3\x9F"
     "e \xFC \xE6\x97\xA5",
     "Gr\xC3\xBC\xC3\x9F"
     "e \xC3\xBC \xE6\x97\xA5"},
    {"robustness_nul_bytes_come_through", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"edge_empty_file_no_message", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, LoaderText, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// The check that lets a UTF-8 file through untouched. Each sequence is tried
// at every offset within and past the check's 32-byte ASCII steps, and with
// ASCII after it, so it is seen at every place a step can end.
TEST(Utf8Check, AcceptsWellFormedSequencesOnlyWhereverTheyStand)
{
    struct Sequence {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // Valid and invalid rows meet at the limits: E0 9F BF would spell U+07FF, which fits in two
    // bytes, ED A0 80 would spell the surrogate U+D800, and F4 90 80 80 would be 0x110000. The
    // truncated rows must fail both at the end of the text and with a 'b' where a continuation
    // byte belongs.
    const Sequence sequences[] = {
        {"ascii_and_nul", std::string("a\0~\x7F", 4), true},
        {"two_bytes_lowest_u0080", "\xC2\x80", true},
        {"two_bytes_highest_u07ff", "\xDF\xBF", true},
        {"three_bytes_lowest_u0800", "\xE0\xA0\x80", true},
        {"three_bytes_below_surrogates_ud7ff", "\xED\x9F\xBF", true},
        {"three_bytes_above_surrogates_ue000", "\xEE\x80\x80", true},
        {"three_bytes_highest_uffff", "\xEF\xBF\xBF", true},
        {"four_bytes_lowest_u10000", "\xF0\x90\x80\x80", true},
        {"four_bytes_highest_u10ffff", "\xF4\x8F\xBF\xBF", true},
        {"several_in_a_row", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"overlong_two_bytes", "\xC0\x80", false},
        {"overlong_two_bytes_c1", "\xC1\xBF", false},
        {"overlong_three_bytes", "\xE0\x9F\xBF", false},
        {"overlong_four_bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate_low_end", "\xED\xA0\x80", false},
        {"surrogate_high_end", "\xED\xBF\xBF", false},
        {"above_u10ffff", "\xF4\x90\x80\x80", false},
        {"lead_byte_f5", "\xF5\x80\x80\x80", false},
        {"byte_ff", "\xFF", false},
        {"lone_continuation", "\x80", false},
        {"continuation_after_a_whole_sequence", "\xC3\xBC\xBC", false},
        {"truncated_two_bytes", "\xC3", false},
        {"truncated_three_bytes", "\xE2\x82", false},
        {"truncated_four_bytes", "\xF0\x9F\x98", false},
        {"cut_short_by_ascii", "\xE2\x82x", false},
    };
    for (const Sequence& s : sequences) {
        // Lengths 0 to 66 go past two whole 32-byte steps. With 30 bytes ahead, a four-byte
        // sequence fills offsets 30 to 33 and so lies across the end of the first step.
        for (std::size_t before = 0; before <= 66; ++before) {
            // Nothing after the sequence tests the end of the text, one byte a short remainder,
            // and 40 bytes more than a whole further step.
            for (const std::size_t after : {0, 1, 40}) {
                SCOPED_TRACE(std::string(s.name) + " after " + std::to_string(before) +
                             " ASCII bytes, before " + std::to_string(after));
                const std::string text =
                    std::string(before, 'a') + s.bytes + std::string(after, 'b');
                EXPECT_EQ(isValidUtf8(text), s.valid);
            }
        }
    }
    EXPECT_TRUE(isValidUtf8(""));
}

TEST_F(LoaderTest, MixedFileNotesTheLinesReadAsWindows1252)
{
    // Bytes of UTF-8's shape that UTF-8 forbids tell a file meant as UTF-8
    // as a valid multi-byte character does: their lines are noted. A file
    // with neither is Windows-1252 throughout, noted once.
    struct File {
        const char* name;
        std::string bytes;
        // Counted from 1, and a line with several such bytes is listed once.
        std::vector<std::size_t> lines;
        bool windows1252 = false;
    };
    for (const File& f : {
             File{"mixed", "a\n\xC3\xBC\nb\xFC\r\nc\r\xFC\xFC\n", {3, 5}},
             File{"all_windows1252", "a\n\xFC\n", {}, true},
             File{"windows1252_lead_byte_before_ascii", "caf\xE9 x\n\x93\xC3", {}, true},
             File{"all_utf8", "a\n\xC3\xBC\n", {}},
             File{"cesu8_pair_alone",
                  "Q\n\xED\xA0\xBD\xED\xB8\x80"
                  "1\n",
                  {2}},
             File{"overlong_alone", "\xC0\xBC\n", {1}},
             File{"overlong_three_bytes", "a\n\n\xE0\x80\xAF", {3}},
             File{"lone_surrogate_alone", "x\xED\xB0\x80", {1}},
             File{"past_u10ffff_alone", "a\n\xF4\x90\x80\x80\n\xF5\x80\x80\x80", {2, 3}},
             File{"five_and_six_byte_forms",
                  "\xF8\x88\x80\x80\x80\n\xFC\x84\x80\x80\x80\x80",
                  {1, 2}},
             File{"forbidden_form_beside_plain_windows1252", "\xFC\n\xC1\xBF", {1, 2}},
             File{"forbidden_form_beside_valid_utf8", "\xC3\xA9\xC0\xBC", {1}},
         }) {
        SCOPED_TRACE(f.name);
        RecordedPrompts prompts;
        TextNotes notes;
        const std::string text = ReadTextFile(write("listing.xml", f.bytes), prompts, &notes);
        EXPECT_EQ(notes.windows1252Lines, f.lines);
        // The count is a field of its own beside the list; for these short files the two must
        // agree.
        EXPECT_EQ(notes.windows1252LineCount, f.lines.size());
        EXPECT_EQ(notes.windows1252, f.windows1252);
        // Empty for a mixed file as well as for clean UTF-8: a mixed file is told by its list of
        // lines instead.
        EXPECT_EQ(notes.readAs, f.windows1252 ? "Windows-1252, as its bytes are not UTF-8" : "");
        EXPECT_TRUE(isValidUtf8(text));
        EXPECT_TRUE(prompts.records.empty());
    }
    // Each byte of a forbidden form is its own Windows-1252 character.
    EXPECT_EQ(decodeText("\xC0\xBC"), "\xC3\x80\xC2\xBC");
    // ED is U+00ED, A0 the no-break space U+00A0, and 80 the euro sign U+20AC, which takes three
    // bytes in UTF-8.
    EXPECT_EQ(decodeText("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xE2\x82\xAC");
}

TEST_F(LoaderTest, HowAWideFileWasReadIsTold)
{
    // A UTF-32 little-endian '<' also starts with '<' and a NUL, just as the UTF-16 one does, so
    // the four-byte form must be ruled out before the two-byte form is accepted. The row with
    // blanks ahead of '<' expects another wording, since there the sign is not at the very start.
    for (const auto& [bytes, readAs] : std::vector<std::pair<std::string, std::string>>{
             {std::string("\0<\0a", 4),
              "UTF-16 big-endian, as it starts with a NUL byte before \"<\""},
             {wide("<a/>", 2, true),
              "UTF-16 little-endian, as it starts with \"<\" and a NUL byte"},
             {wide("<a/>", 4, false),
              "UTF-32 big-endian, as it starts with three NUL bytes before \"<\""},
             {wide(" \r\n<a/>", 4, true), "UTF-32 little-endian, as its first character past "
                                          "blanks is \"<\" with three NUL bytes after it"},
             {"\xFE\xFF" + wide("a", 2, false),
              "UTF-16 big-endian, as it starts with that form's byte order mark"},
         }) {
        SCOPED_TRACE(readAs);
        TextNotes notes;
        decodeText(bytes, &notes);
        EXPECT_EQ(notes.readAs, readAs);
        EXPECT_FALSE(notes.windows1252);
    }
}

TEST_F(LoaderTest, TheTextsSizeIsKnownFromTheBytesBeforeTheyAreDecoded)
{
    // A byte read as Windows-1252 may take three, a UTF-16 unit as many as
    // its character's UTF-8.
    std::string cjk = wide("<", 2, true);
    for (int i = 0; i < 500; ++i)
        cjk += "\xE5\x65"; // U+65E5
    // Byte 93 is U+201C and takes three bytes, FC is U+00FC and takes two. C3 A9 stays as it is,
    // while C0 and BC become two bytes each, 6 in all. The UTF-16 row grows from 1002 bytes to
    // 1501. The last row has 250 characters and one stray byte, which becomes a three-byte U+FFFD.
    for (const auto& [bytes, size] : std::vector<std::pair<std::string, std::size_t>>{
             {std::string(1000, 'a'), 1000},
             {std::string(1000, '\x93'), 3000},
             {std::string(1000, '\xFC'), 2000},
             {"\xC3\xA9\xC0\xBC", 6},
             {cjk, 1 + 3 * 500},
             {wide("<" + std::string(249, 'a'), 4, false) + "\x01", 250 + 3},
         }) {
        SCOPED_TRACE(bytes.size());
        const std::size_t text = decodeText(bytes).size();
        // The plan is compared with the decoded text and the text with a constant, so a mistake
        // made alike in planDecoding and decodeText still shows.
        EXPECT_EQ(planDecoding(bytes).textSize, text);
        EXPECT_EQ(text, size);
    }
}

TEST_F(LoaderTest, WideFileNotesTheLinesReadAsReplacementCharacters)
{
    struct File {
        const char* name;
        std::string bytes;
        std::vector<std::size_t> lines;
    };
    const std::string unpaired("\x00\xD8", 2); // a high surrogate, little endian
    const std::string lone("\x00\xDC", 2);     // a low one
    for (const File& f : {
             File{"utf16_halves_on_lines_2_and_4",
                  wide("<a>\r\n", 2, true) + unpaired + wide("x\ry\n", 2, true) + lone + unpaired +
                      wide("\n", 2, true) + "z",
                  {2, 4, 5}},
             File{"utf16_clean", wide("<a/>\n", 2, true), {}},
             File{"utf32_trailing_bytes", wide("<a/>\n\n", 4, true) + "ab", {3}},
         }) {
        SCOPED_TRACE(f.name);
        RecordedPrompts prompts;
        TextNotes notes;
        ReadTextFile(write("listing.xml", f.bytes), prompts, &notes);
        EXPECT_EQ(notes.replacedLines, f.lines);
        EXPECT_EQ(notes.replacedLineCount, f.lines.size());
        EXPECT_TRUE(notes.windows1252Lines.empty());
        EXPECT_TRUE(prompts.records.empty());
    }
}

TEST_F(LoaderTest, MissingFileOrEmptyPathIsNotFound)
{
    const std::string regular = write("plain.txt", "x");
    // The third path goes through a regular file as if it were a folder. The system reports that
    // with another error than a missing name, yet the user must get the same box.
    for (const std::string& p : {path("absent.xml"), std::string(), regular + "/below.xml"}) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(FileExists(p));
        EXPECT_EQ(load(p, "Sorry"), "");
        EXPECT_EQ(m_last.text, "File not found. Check if the file is Currently exists.");
    }
}

TEST_F(LoaderTest, UnreadableThingsGiveTheErrorBoxThenTheNextLoadWorks)
{
    const std::string dir = path("folder");
    fs::create_directory(dir);
    const std::string fifo = path("pipe");
    // The pipe has no writer, so an ordinary blocking open for reading would hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string good = write("good.xml", "fine");

    // The numbers are the system's own: 21 is EISDIR and 22 is EINVAL on Linux.
    struct Unreadable {
        std::string path;
        std::string description;
    };
    for (const Unreadable& u :
         {Unreadable{dir, "Error 21\r\nIs a directory"},
          Unreadable{fifo, "Error 22\r\nThis is not a regular file"},
          Unreadable{"/dev/null", "Error 22\r\nThis is not a regular file"}}) {
        SCOPED_TRACE(u.path);
        // FileExists says yes to a folder, a pipe and a device, so it is the read itself that has
        // to refuse them.
        EXPECT_TRUE(FileExists(u.path));
        EXPECT_EQ(load(u.path, "Error"), "");
        // Searching backwards from position 0 can match just at the start, so this compares the
        // beginning of the message and leaves the rest open.
        EXPECT_EQ(m_last.text.rfind(u.description, 0), 0u) << m_last.text;
        EXPECT_EQ(load(good), "fine");
    }
}

// The memory the loader finds free, as a test sets it.
class AvailableMemory {
public:
    // setenv copies the string, so the temporary may go at the end of the statement.
    explicit AvailableMemory(std::uint64_t bytes)
    {
        ::setenv(kName, std::to_string(bytes).c_str(), 1);
    }
    // A copy's destructor would remove the variable while the other object still counted on it.
    AvailableMemory(const AvailableMemory&) = delete;
    AvailableMemory& operator=(const AvailableMemory&) = delete;
    // Removes the variable rather than putting back a former value, so two of these must not be
    // alive at once.
    ~AvailableMemory() { ::unsetenv(kName); }

private:
    static constexpr const char* kName = "PATCHSHEET_TEST_MEMORY_AVAILABLE";
};

TEST_F(LoaderTest, FileTooBigForTheMemoryFreeIsRefusedThenTheNextLoadWorks)
{
    // The window's claim for a UTF-8 file: a file one byte over it is
    // refused; so is a smaller one whose bytes, read as Windows-1252, take
    // three bytes each as text.
    const std::string fits = write("fits.xml", std::string(2000, 'a'));
    const std::string over = write("over.xml", std::string(2001, 'a'));
    const std::string grows = write("grows.xml", std::string(1000, '\x93'));
    {
        // The limit is the peak for exactly 2000 bytes, so "fits" uses it up. It needs a name: an
        // unnamed object would end with this statement and lift the limit before the loads.
        const AvailableMemory free(listingPeak(2000, ListingHolder::Window));
        EXPECT_EQ(load(fits), std::string(2000, 'a'));
        EXPECT_TRUE(FileExists(over));
        EXPECT_EQ(load(over, "Error"), "");
        EXPECT_EQ(m_last.text,
                  "Error 12\r\nThere is not enough memory to hold the file (2001 bytes).");
        EXPECT_EQ(load(grows, "Error"), "");
        // The message gives the file's size, 1000 bytes, although the refusal comes from the 3000
        // bytes its text would take.
        EXPECT_EQ(m_last.text,
                  "Error 12\r\nThere is not enough memory to hold the file (1000 bytes).");
    }
    // With the limit gone the same two files load, so their contents were not the reason for the
    // refusal.
    EXPECT_EQ(load(over), std::string(2001, 'a'));
    EXPECT_EQ(load(grows).size(), 3000u);
}

// A sanitizer's shadow takes more address space than the limit.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(LoaderTest, AnAllocationThatFailsIsSaidAsTooLittleMemoryToo)
{
    // A sparse gigabyte, claimed against plenty, read by a child held to
    // 512 MiB of address space: the buffer cannot be had.
    const std::string huge = path("huge.xml");
    std::ofstream(huge).close();
    // Lengthening the empty file leaves a hole, so the gigabyte takes next to no disk space where
    // the file system supports that.
    fs::resize_file(huge, std::uintmax_t{1} << 30);
    // A tebibyte lets the claim pass, so that the allocation itself is what fails.
    const AvailableMemory free(std::uint64_t{1} << 40);
    // The limit is set in a child because an unprivileged process cannot raise its hard limit
    // again, and the tests after this one would inherit it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{rlim_t{512} << 20, rlim_t{512} << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        RecordedPrompts prompts;
        const bool empty = ReadTextFile(huge, prompts).empty();
        // A failed EXPECT in the child would be lost to the parent, so the result is gathered here
        // and handed over as the exit status.
        const bool said =
            prompts.records.size() == 1 && prompts.records[0].title == "Error" &&
            prompts.records[0].text ==
                "Error 12\r\nThere is not enough memory to hold the file (1073741824 bytes).";
        ::_exit(empty && said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal, as after an uncaught bad_alloc, fails here too, since WIFEXITED
    // is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif

TEST(MemoryClaims, PageCacheTheCgroupMayReclaimCountsAsFree)
{
    // A cgroup tree of each version on disk: a limit, its use, and the page
    // cache in that use, which is no longer counted as taken.
    QTemporaryDir dir;
    const std::string mount = dir.path().toStdString();
    // Writes one file of the pretended tree, making its folders as needed. Writing a name again
    // replaces its text.
    const auto put = [&](const std::string& folder, const std::string& name,
                         const std::string& text) {
        fs::create_directories(mount + folder);
        std::ofstream(mount + folder + "/" + name) << text;
    };
    // The room is the limit less the use plus both kinds of page cache: 1000000 - 900000 + 300000
    // + 100000 = 500000. The parent's "max" means no limit, so its larger use does not matter yet.
    put("/app/job", "memory.max", "1000000\n");
    put("/app/job", "memory.current", "900000\n");
    put("/app/job", "memory.stat", "anon 100000\ninactive_file 300000\nactive_file 100000\n");
    put("/app", "memory.max", "max\n");
    put("/app", "memory.current", "5000000\n");
    EXPECT_EQ(cgroupRoom("0::/app/job\n", mount), 500000u);
    // Now the parent has a limit as well, and no memory.stat to add from: 5200000 - 5000000 =
    // 200000, less than the job's own 500000.
    put("/app", "memory.max", "5200000\n");
    EXPECT_EQ(cgroupRoom("0::/app/job\n", mount), 200000u) << "the least room of the cgroups above";

    // v1 counts the hierarchy's page cache in total_*; the cgroup's own lines are not those.
    put("/memory/box", "memory.limit_in_bytes", "2000000\n");
    put("/memory/box", "memory.usage_in_bytes", "1900000\n");
    put("/memory/box", "memory.stat",
        "cache 900000\ninactive_file 1\nactive_file 1\ntotal_inactive_file 600000\n"
        "total_active_file 200000\n");
    // 2000000 - 1900000 + 600000 + 200000 = 900000. Adding the lines without total_ would give
    // 100002 instead.
    EXPECT_EQ(cgroupRoom("4:memory:/box\n1:cpu:/box\n0::/\n", mount), 900000u);
    // With no memory hierarchy named there is no limit to report, which must stay distinct from a
    // room of 0.
    EXPECT_EQ(cgroupRoom("4:cpu,cpuacct:/box\n", mount), std::nullopt);
}

TEST(MemoryClaims, AddUpAndAreGivenBack)
{
    const AvailableMemory free(1000);
    MemoryClaim a;
    MemoryClaim b;
    EXPECT_TRUE(a.growTo(600));
    EXPECT_TRUE(b.growTo(100));
    // growTo takes the new total of the claim, not an increase: 600 + 401 is one over the 1000
    // free, while the 400 asked for next fits exactly.
    EXPECT_FALSE(b.growTo(401)) << "a claim that holds some fails at once, without waiting";
    // A refused growth leaves the claim as it was.
    EXPECT_EQ(b.bytes(), 100u);
    EXPECT_TRUE(b.growTo(400));
    a.release();
    EXPECT_TRUE(b.growTo(1000));
    MemoryClaim alone;
    b.release();
    EXPECT_FALSE(alone.growTo(1001)) << "more than is free, with no other claim to wait for";
    EXPECT_TRUE(alone.growTo(1000));
}

TEST(MemoryClaims, AFirstClaimWaitsForTheOthersToBeGivenBack)
{
    const AvailableMemory free(1000);
    MemoryClaim held;
    ASSERT_TRUE(held.growTo(600));
    // Atomic because one thread writes it while the other reads it.
    std::atomic<bool> granted{false};
    MemoryClaim waiting;
    std::thread other([&] { granted = waiting.growTo(600); });
    // Gives the other thread time to reach its wait. If it starts late the next check passes just
    // the same, so a slow machine cannot make the test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(granted) << "granted while the memory was claimed";
    held.release();
    // Returns once growTo has come back, so a release that did not wake the waiting claim would
    // hang here.
    other.join();
    EXPECT_TRUE(granted);
}

// The read as the converter makes it: pipes too, as they come.
struct PipeRead {
    bool ok = false;
    std::string bytes;
    ReadError error;
};

PipeRead readFromFifo(const std::string& fifo, const std::string& written)
{
    // A read that stops early closes the pipe on the writer: an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs a
    // thread of its own beside the read below.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << written; });
    PipeRead read;
    MemoryClaim claim;
    read.ok = readWholeListing(fifo, ListingSource::FileOrPipe, read.bytes, read.error, claim);
    writer.join();
    return read;
}

TEST_F(LoaderTest, APipeIsReadByTheConverterAndCheckedAsItGrows)
{
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // More than one buffer's growth, so that the claim grows with it.
    std::string listing;
    // Stops at the first line that brings the text to 3 MiB, 3145728 bytes. The numbered names
    // make a lost or repeated block show in the comparison.
    for (int i = 0; listing.size() < (std::size_t{3} << 20); ++i)
        listing += "<Patch name=\"KB" + std::to_string(i) + "\" />\n";
    const PipeRead read = readFromFifo(fifo, listing);
    ASSERT_TRUE(read.ok) << read.error.description;
    EXPECT_EQ(read.bytes, listing);

    // Two megabytes hold the first megabyte read and its copy, not the second.
    const AvailableMemory free(std::uint64_t{2} << 20);
    const PipeRead over = readFromFifo(fifo, listing);
    EXPECT_FALSE(over.ok);
    // A pipe's length is not known ahead, so the refusal has to come in the middle of the read.
    EXPECT_EQ(over.error.kind, ReadError::Kind::NoMemory);

    // The window's read refuses it without waiting for a writer.
    std::string bytes;
    ReadError error;
    MemoryClaim claim;
    // No writer is running here, so a read that opened the pipe and waited would not return.
    EXPECT_FALSE(readWholeListing(fifo, ListingSource::File, bytes, error, claim));
    EXPECT_EQ(error.kind, ReadError::Kind::NotRegular);
}

} // namespace
} // namespace patchsheet
