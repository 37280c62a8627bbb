#include "session.h"

#include <QPushButton>
#include <QTest>
#include <fstream>
#include <iterator>

namespace patchsheet::testing {

Session::Session()
{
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
    m_closed = true;
    m_form->close();
}

spreadsheet::BuiltinApplication* Session::application() const
{
    return dynamic_cast<spreadsheet::BuiltinApplication*>(m_form->application().get());
}

} // namespace patchsheet::testing
