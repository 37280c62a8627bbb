#pragma once

#include "window/filedialog.h"

#include <deque>
#include <optional>
#include <string>

namespace patchsheet::testing {

// The Open dialog answered from a script: a name, or nothing for a cancel,
// which keeps the name the dialog held. An empty script cancels.
class ScriptedDialog : public FileDialog {
public:
    explicit ScriptedDialog(std::deque<std::optional<std::string>>& answers) : m_answers(answers) {}

    void ShowOpen() override
    {
        ++shown;
        if (m_answers.empty())
            return;
        if (m_answers.front())
            m_name = *m_answers.front();
        m_answers.pop_front();
    }
    std::string FileName() const override { return m_name; }
    void setFileName(const std::string& name) override { m_name = name; }

    int shown = 0;

private:
    std::deque<std::optional<std::string>>& m_answers;
    std::string m_name;
};

} // namespace patchsheet::testing
