// Randomized sessions: thousands of seeded random sequences of LoadText (good,
// bad and missing files, a cancelled dialog), Parse, Export and close through
// the real Form1, checked after every step against a small model of what the
// window and the spreadsheet should hold.

#include "referencereducer.h"
#include "samebytes.h"
#include "session.h"

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace patchsheet::testing {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr unsigned kSeed = 20261222;
constexpr int kSequences = 1500;
constexpr int kMaxSteps = 8;

struct Model {
    std::string dialogName; // what cdlg holds
    std::string text;       // Text1
    Pairs entries;          // List1
    std::size_t exports = 0;
    Pairs newestBook; // what the newest workbook's rows hold
};

class SessionRandomTest : public ::testing::Test {
protected:
    SessionRandomTest()
    {
        const std::string d = m_dir.path().toStdString();
        // Good listings, one cut short, one with a header the reduction keeps.
        for (int k = 0; k < 4; ++k)
            addFile(d + "/good" + std::to_string(k) + ".xml", listing(10 * k, k));
        const std::string full = listing(50, 3);
        addFile(d + "/cut.xml", full.substr(0, full.size() / 2));
        addFile(d + "/othercount.xml",
                "<PTMPatchStates version=\"1.0\" count=\"7\">" + listing(60, 2));
        std::filesystem::create_directories(d + "/folder");
        m_bad = {d + "/folder", d + "/nowhere/missing.xml", "/dev/null"};
    }

    void addFile(const std::string& path, const std::string& bytes)
    {
        writeFile(path, bytes);
        m_files.emplace_back(path, bytes);
    }
    std::string textOf(const std::string& path) const
    {
        for (const auto& [p, bytes] : m_files)
            if (p == path)
                return bytes;
        return {};
    }

    static Pairs entriesOf(const Form1& form)
    {
        Pairs out;
        for (std::size_t i = 0; i < form.entries().size(); ++i)
            out.emplace_back(form.entries()[i].left, form.entries()[i].right);
        return out;
    }

    static Pairs rowsOfNewestBook(Form1& form, std::size_t rows)
    {
        Pairs out;
        auto sheet = form.workbook()->Sheets().Item("Sheet1");
        for (std::size_t r = 1; r <= rows + 1; ++r) {
            auto row = static_cast<std::int64_t>(r);
            std::pair<std::string, std::string> cells{sheet->cellText(row, 1),
                                                      sheet->cellText(row, 2)};
            if (r <= rows || !cells.first.empty() || !cells.second.empty())
                out.push_back(std::move(cells));
        }
        return out;
    }

    QTemporaryDir m_dir;
    std::vector<std::pair<std::string, std::string>> m_files;
    std::vector<std::string> m_bad;
};

TEST_F(SessionRandomTest, nominalRandomSequencesMatchTheModel)
{
    std::mt19937 random(kSeed);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };

    for (int sequence = 0; sequence < kSequences; ++sequence) {
        Session s;
        Model m;
        std::string trail;
        const std::size_t steps = 1 + pick(kMaxSteps);
        for (std::size_t step = 0; step < steps; ++step) {
            switch (pick(4)) {
            case 0: { // LoadText
                const std::size_t which = pick(m_files.size() + m_bad.size() + 1);
                std::optional<std::string> answer;
                if (which < m_files.size())
                    answer = m_files[which].first;
                else if (which < m_files.size() + m_bad.size())
                    answer = m_bad[which - m_files.size()];
                // else: the dialog is cancelled and keeps its name
                if (answer)
                    m.dialogName = *answer;
                m.text = textOf(m.dialogName);
                s.load(answer);
                trail += " load(" +
                         (answer ? std::filesystem::path(*answer).filename().string()
                                 : std::string("cancel")) +
                         ")";
                break;
            }
            case 1: { // Parse
                for (auto& e : referenceReduce(m.text).entries)
                    m.entries.push_back(std::move(e));
                s.parse();
                trail += " parse";
                break;
            }
            default: { // Export, drawn twice as often: it is where the state grows
                ++m.exports;
                m.newestBook = m.entries;
                s.exportEntries();
                trail += " export";
                break;
            }
            }
            SCOPED_TRACE("sequence " + std::to_string(sequence) + ":" + trail);
            ASSERT_EQ(s.form().loadedText(), m.text);
            ASSERT_EQ(entriesOf(s.form()), m.entries);
            ASSERT_NE(s.application(), nullptr);
            ASSERT_EQ(s.application()->Workbooks().Count(), m.exports);
            ASSERT_EQ(s.form().workbook() != nullptr, m.exports > 0);
            ASSERT_EQ(s.application()->Visible(), m.exports > 0);
            if (m.exports > 0) {
                ASSERT_EQ(rowsOfNewestBook(s.form(), m.newestBook.size()), m.newestBook);
            }
        }
        // Close: every question gets No and every Save As a cancel, so nothing
        // is written. The newest workbook's Save As, cancelled, puts the close
        // off with everything held as it was.
        s.close();
        SCOPED_TRACE("sequence " + std::to_string(sequence) + ":" + trail + " close");
        ASSERT_EQ(s.form().application() != nullptr, m.exports > 0);
        ASSERT_EQ(s.form().workbook() != nullptr, m.exports > 0);
        ASSERT_EQ(entriesOf(s.form()), m.entries);
    }
    for (const auto& [path, bytes] : m_files)
        EXPECT_TRUE(sameBytes(contentOf(path), bytes)) << path << " was changed";
    EXPECT_FALSE(std::filesystem::exists(m_bad[1]));
}

} // namespace
} // namespace patchsheet::testing
