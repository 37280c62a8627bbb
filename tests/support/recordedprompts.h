#pragma once

#include "common/prompts.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace patchsheet::testing {

// Prompts answered from a script, every question and message recorded.
// Unscripted questions get No, and an unscripted Save As is cancelled.
class RecordedPrompts : public Prompts {
public:
    enum class Kind { Message, YesNo, SaveAs };
    struct Record {
        Kind kind;
        Icon icon;
        std::string title;
        std::string text;         // the message or question; for Save As, the proposed path
        std::string details = {}; // a message's detailed text
    };

    void message(Icon icon, std::string_view title, std::string_view text) override;
    void message(Icon icon, std::string_view title, std::string_view text,
                 std::string_view details) override;
    bool askYesNo(std::string_view title, std::string_view text) override;
    bool askYesNo(std::string_view title, std::string_view text, std::string_view details) override;
    std::optional<std::string> askSaveFileName(std::string_view title,
                                               std::string_view proposedPath) override;

    std::deque<bool> yesNoAnswers;
    std::deque<std::optional<std::string>> saveAsAnswers;
    std::vector<Record> records;

    std::vector<Record> ofKind(Kind kind) const;
    // Every record as "kind text" ("message …", "yesno …", "saveas …"), with
    // `folder` written as $D so that expectations need not know it.
    std::vector<std::string> transcript(const std::string& folder) const;
    // Every record as "kind title: text", as the user saw it.
    std::vector<std::string> titledTranscript() const;
};

} // namespace patchsheet::testing
