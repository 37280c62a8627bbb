#pragma once

// The program's only window. It wires three buttons to the modules and owns
// everything they share:
//
//   LoadText  (Command2): cdlg gives a path, ReadTextFile (loader) gives Text1.
//   Parse     (Command4): reducePatchStates (reduce) appends Text1's entries to List1
//                         and reports what was off, which the window words.
//   Export to Excel (Command1): exportEntries (spreadsheet) writes List1 into a new
//                         workbook of xlApp, held in xlBook.
//
// Enter presses the focused button as Space does, Ctrl+O is LoadText and
// Ctrl+Q closes the window. The buttons grow where a caption needs more room
// at the font in use, and the window with them.
//
// The window's creation starts the spreadsheet link (a hidden application in
// xlApp); its close ends it: xlBook is saved under cdlg's file name and the
// application quits. Should the application have gone away with xlBook, the
// entries in List1 are offered for saving instead. A Save As the user cancels
// puts the close off, but at the end of the desktop session.
//
// A command, and the save at the close, is a step that runs to its end on the
// window's thread; it tells a Progress how far it is, which shows a busy cursor
// and, for a long step, a dialog. Clicks and drops that arrive during a step,
// or while the message that follows it is up, do nothing; a close then is
// done once the step and its message have ended, and a close during the
// close's own save is absorbed by that save.

#include "common/progress.h"
#include "common/prompts.h"
#include "entries/entrylist.h"
#include "loader/module1.h"
#include "spreadsheet/export.h"
#include "spreadsheet/link.h"
#include "window/filedialog.h"

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QPushButton;

namespace patchsheet {

class Form1 : public QWidget {
    Q_OBJECT

public:
    Form1(std::unique_ptr<FileDialog> cdlg, Prompts& prompts,
          spreadsheet::ApplicationFactory createApplication, QWidget* parent = nullptr);
    ~Form1() override;

    void Command1_Click(); // Export to Excel
    void Command2_Click(); // LoadText
    void Command4_Click(); // Parse

    // Loads the listings the program was given, or dropped onto the window:
    // one is loaded as if LoadText's dialog had picked it; more than one is
    // refused with a message, as the window holds one listing at a time.
    // Nothing is loaded while a step runs.
    void openListings(const std::vector<std::string>& paths);

    // Where the steps tell how far they are: the window's own progress dialog
    // unless a test records them instead.
    void setProgress(Progress& progress) { m_progress = &progress; }
    // True while a step runs, or the message that follows it is up.
    bool busy() const { return m_busy; }

    // How Export fills its sheets; tests ask for short sheets to see them spill.
    void setExportOptions(const spreadsheet::ExportOptions& options) { m_exportOptions = options; }

    // The window-held state, for those who look in from outside.
    const std::string& loadedText() const { return Text1; }
    const EntryList& entries() const { return List1; }
    const std::shared_ptr<spreadsheet::Application>& application() const { return xlApp; }
    const std::shared_ptr<spreadsheet::Workbook>& workbook() const { return xlBook; }
    // False once a close left unsaved a workbook that was to be saved, or
    // that the user agreed to save: the program then ends with status 1.
    bool everythingSaved() const { return m_everythingSaved; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Busy;

    void placeButtons();
    void Form1_Load();
    // Ends the spreadsheet link; false when a Save As the user cancelled put
    // that off, which `force` does not allow.
    bool Form1_QueryUnload(bool force = false);
    void ReducePatchStates(std::string_view text);
    void loadListing(const std::string& path);

    std::unique_ptr<FileDialog> cdlg;
    Prompts& m_prompts;
    spreadsheet::ApplicationFactory m_createApplication;
    spreadsheet::ExportOptions m_exportOptions;
    std::unique_ptr<Progress> m_ownProgress;
    Progress* m_progress;
    bool m_busy = false;
    bool m_closePending = false;

    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command4 = nullptr;

    std::string Text1;     // the loaded text, never shown
    TextNotes m_textNotes; // what decoding Text1 noticed, told after each Parse
    EntryList List1;       // the entries, never shown

    std::shared_ptr<spreadsheet::Application> xlApp;
    std::shared_ptr<spreadsheet::Workbook> xlBook;
    bool m_everythingSaved = true;
};

} // namespace patchsheet
