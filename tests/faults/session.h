#pragma once

// A real Form1 driving the built-in spreadsheet application, with the Open
// dialog and every prompt answered from a script, for the fault tests.

#include "files.h"
#include "listings.h"
#include "recordedprompts.h"
#include "scripteddialog.h"
#include "spreadsheet/builtin/builtinapplication.h"
#include "window/filedialog.h"
#include "window/form1.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace patchsheet::testing {

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The three buttons and the window's close, as the user gives them.
    void load(const std::optional<std::string>& answer);
    void parse();
    void exportEntries();
    void close();

    Form1& form() { return *m_form; }
    bool closed() const { return m_closed; }
    spreadsheet::BuiltinApplication* application() const;

    RecordedPrompts prompts;
    std::deque<std::optional<std::string>> openAnswers;

private:
    std::unique_ptr<Form1> m_form;
    bool m_closed = false;
};

} // namespace patchsheet::testing
