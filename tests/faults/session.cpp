/*
 * Drives the form through simulated button clicks with scripted answers, and makes and reads the
 * files that tests compare. Clicks run their handlers before returning, so answers must be queued
 * before the step that asks for them.
 */
#include "session.h"

#include <QPushButton>
#include <QTest>
#include <fstream>
#include <iterator>

namespace patchsheet::testing {

Session::Session()
{
    // The factory captures this, so the session must stay at one address while the form can call
    // it.
    m_form =
        std::make_unique<Form1>(std::make_unique<ScriptedDialog>(openAnswers), prompts,
                                [this] { return spreadsheet::makeBuiltinApplication(prompts); });
}

Session::~Session()
{
    close();
}

void Session::load(const std::optional<std::string>& answer)
{
    openAnswers.push_back(answer);
    QTest::mouseClick(m_form->findChild<QPushButton*>("Command2"), Qt::LeftButton);
}

void Session::parse()
{
    QTest::mouseClick(m_form->findChild<QPushButton*>("Command4"), Qt::LeftButton);
}

void Session::exportEntries()
{
    QTest::mouseClick(m_form->findChild<QPushButton*>("Command1"), Qt::LeftButton);
}

void Session::close()
{
    if (m_closed)
        return;
    // Set before the form closes, so the destructor does nothing after a test's own close().
    m_closed = true;
    m_form->close();
}

spreadsheet::BuiltinApplication* Session::application() const
{
    // Null if the form holds no application or one of another type.
    return dynamic_cast<spreadsheet::BuiltinApplication*>(m_form->application().get());
}

std::string listing(int first, int count)
{
    std::string s = "<BMSSpecialImport>\r\n<PTMPatchStates version=\"1.0\" count=\"" +
                    std::to_string(count) + "\">\r\n";
    // listing(2, 2) yields Q2_WXP with MS2 and Q3_WXP with MS3.
    for (int i = first; i < first + count; ++i) {
        const std::string k = std::to_string(i);
        s += "<Patch name=\"Q" + k + "_WXP\" guid=\"{g" + k + "}\" guid_bulletin=\"{h" + k +
             "}\" bulletin=\"MS" + k + "\" state=\"Installed\" />\r\n";
    }
    return s + "</PTMPatchStates>\r\n</BMSSpecialImport>\r\n";
}

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The marker tells an unopenable file from an empty one.
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes with this statement, flushing the bytes before anyone reads
    // them.
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace patchsheet::testing
