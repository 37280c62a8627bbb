// patchsheet-pipeline LISTING [OUTPUT]
//
// The whole program path as one process, for timing: LoadText of LISTING,
// Parse, "Export to Excel" and the window's close with save, all through Form1
// and the built-in spreadsheet application, on Qt's offscreen platform. Built
// as patchsheet-calcpipeline it goes through LibreOffice Calc instead, started
// in the window's Load as the program does (visible when there is a display),
// and fails when Calc cannot be used. The
// questions are answered in advance: Yes to replacing LISTING; with OUTPUT,
// No to that and OUTPUT picked in Save As (and Yes to replacing OUTPUT).
// Exits 0 only when the workbook was saved. Phase times go to stderr.

#include "common/prompts.h"
#include "presetdialog.h"
#include "spreadsheet/builtin/builtinapplication.h"
#include "spreadsheet/factory.h"
#include "window/filedialog.h"
#include "window/form1.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

using patchsheet::Prompts;

class AnsweredPrompts : public Prompts {
public:
    explicit AnsweredPrompts(std::optional<std::string> output) : m_output(std::move(output)) {}

    void message(Icon icon, std::string_view title, std::string_view text) override
    {
        std::fprintf(stderr, "patchsheet-pipeline: message \"%.*s\": %.*s\n",
                     static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
                     text.data());
        if (icon == Icon::Stop)
            m_failed = true;
    }

    bool askYesNo(std::string_view, std::string_view) override
    {
        // With OUTPUT, the first question is whether to replace the listing;
        // once a Save As was cancelled (the save failed), every answer is No.
        const bool yes = (!m_output || m_questions > 0) && m_savesAsked < 2;
        ++m_questions;
        return yes;
    }

    std::optional<std::string> askSaveFileName(std::string_view, std::string_view) override
    {
        // OUTPUT is picked once; a second Save As means the save failed.
        if (!m_output || m_savesAsked++ > 0)
            return std::nullopt;
        return m_output;
    }

    bool failed() const { return m_failed; }

private:
    std::optional<std::string> m_output;
    int m_questions = 0;
    int m_savesAsked = 0;
    bool m_failed = false;
};

struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
};

FileStamp stampOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_mtim};
}

// A save writes a new file and renames it over the target, so a saved target
// is a different file from the one that stood there before.
bool replacedSince(const FileStamp& before, const FileStamp& after)
{
    return after.exists &&
           (!before.exists || before.device != after.device || before.inode != after.inode ||
            before.modified.tv_sec != after.modified.tv_sec ||
            before.modified.tv_nsec != after.modified.tv_nsec);
}

double millisecondsSince(std::chrono::steady_clock::time_point& start)
{
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - start).count();
    start = now;
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s LISTING [OUTPUT]\n", argv[0]);
        return 2;
    }
    const std::string listing = argv[1];
    const std::optional<std::string> output =
        argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt;
    const std::string target = output.value_or(listing);
    auto clock = std::chrono::steady_clock::now();

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    AnsweredPrompts prompts(output);
    const FileStamp before = stampOf(target);
    double startMs = 0, loadMs = 0, parseMs = 0, exportMs = 0, closeMs = 0;
    std::size_t rows = 0;
    std::string calcError;
    {
        patchsheet::Form1 window(
            std::make_unique<patchsheet::testing::PresetDialog>(listing), prompts,
            [&prompts, &calcError]() -> std::shared_ptr<patchsheet::spreadsheet::Application> {
#ifdef PATCHSHEET_PIPELINE_CALC
                return patchsheet::spreadsheet::startLibreOfficeCalc(prompts, calcError);
#else
                (void)calcError;
                return patchsheet::spreadsheet::makeBuiltinApplication(prompts);
#endif
            });
        window.show();
        QApplication::processEvents();
        startMs = millisecondsSince(clock);
        if (!calcError.empty()) {
            std::fprintf(stderr, "patchsheet-pipeline: LibreOffice Calc cannot be used: %s\n",
                         calcError.c_str());
            return 1;
        }

        window.Command2_Click();
        loadMs = millisecondsSince(clock);
        window.Command4_Click();
        parseMs = millisecondsSince(clock);
        window.Command1_Click();
        QApplication::processEvents(); // the spreadsheet window comes into view
        exportMs = millisecondsSince(clock);
        rows = window.entries().size();
        window.close();
        closeMs = millisecondsSince(clock);
    }
    const bool saved = replacedSince(before, stampOf(target)) && !prompts.failed();
    std::fprintf(
        stderr,
        "patchsheet-pipeline: %zu rows; window shown %.1f ms, loadtext %.1f ms, parse %.1f "
        "ms, export %.1f ms, close and save %.1f ms; %s %s\n",
        rows, startMs, loadMs, parseMs, exportMs, closeMs, saved ? "saved" : "NOT saved",
        target.c_str());
    return saved ? 0 : 1;
}
