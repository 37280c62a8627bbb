#pragma once

#include "window/filedialog.h"

#include <string>

namespace patchsheet::testing {

// The Open dialog with a file already picked, as a user would pick it.
class PresetDialog : public FileDialog {
public:
    explicit PresetDialog(std::string name) : m_preset(std::move(name)) {}
    void ShowOpen() override { m_name = m_preset; }
    std::string FileName() const override { return m_name; }
    void setFileName(const std::string& name) override { m_name = name; }

private:
    std::string m_preset;
    std::string m_name;
};

} // namespace patchsheet::testing
