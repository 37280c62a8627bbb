#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace patchsheet {

// The questions and messages the modules put to the user. The window provides
// the real modal boxes; tests answer them from a script.
class Prompts {
public:
    enum class Icon { Stop, Warning, Information };

    virtual ~Prompts() = default;

    // A modal box with one OK button.
    virtual void message(Icon icon, std::string_view title, std::string_view text) = 0;
    // The same box with `details` behind a button, for lists too long for its text.
    virtual void message(Icon icon, std::string_view title, std::string_view text,
                         std::string_view details)
    {
        (void)details;
        message(icon, title, text);
    }
    // A modal Yes/No question, No the default; true for Yes.
    virtual bool askYesNo(std::string_view title, std::string_view text) = 0;
    // The same question with `details` behind a button.
    virtual bool askYesNo(std::string_view title, std::string_view text, std::string_view details)
    {
        (void)details;
        return askYesNo(title, text);
    }
    // A Save As dialog proposing `proposedPath`; nothing when the user cancels.
    virtual std::optional<std::string> askSaveFileName(std::string_view title,
                                                       std::string_view proposedPath) = 0;
};

} // namespace patchsheet
