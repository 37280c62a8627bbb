#pragma once

#include <string>

namespace patchsheet {

// The Open dialog of LoadText. Its file name lasts from one use to the next;
// a cancel leaves it as it was.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    // Shows the dialog modally as an Open dialog.
    virtual void ShowOpen() = 0;
    // The last file chosen; empty before any was.
    virtual std::string FileName() const = 0;
    // Sets the file name, as a listing given when the program starts does.
    virtual void setFileName(const std::string& name) = 0;
};

// The real dialog: no filter, no title, every file listed.
class QtOpenDialog : public FileDialog {
public:
    void ShowOpen() override;
    std::string FileName() const override { return m_fileName; }
    void setFileName(const std::string& name) override { m_fileName = name; }

private:
    std::string m_fileName;
};

} // namespace patchsheet
