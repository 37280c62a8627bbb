#pragma once

#include "common/prompts.h"

namespace patchsheet {

// Prompts as Qt message boxes and file dialogs. Questions and dialogs are
// modal; a message waits for its OK without blocking the other windows (see
// message()).
class QtPrompts : public Prompts {
public:
    void message(Icon icon, std::string_view title, std::string_view text) override;
    void message(Icon icon, std::string_view title, std::string_view text,
                 std::string_view details) override;
    bool askYesNo(std::string_view title, std::string_view text) override;
    bool askYesNo(std::string_view title, std::string_view text, std::string_view details) override;
    std::optional<std::string> askSaveFileName(std::string_view title,
                                               std::string_view proposedPath) override;
};

} // namespace patchsheet
