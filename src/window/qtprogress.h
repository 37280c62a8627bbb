#pragma once

#include "common/progress.h"

#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <chrono>
#include <functional>

class QWidget;

namespace patchsheet {

// Progress as the window shows it: a busy cursor from the moment a step
// begins and, once it has run for half a second, a progress dialog over
// `window`, with no cancel button, as no step can stop halfway and leave
// things as they were. The dialog is repainted from within advance(): only
// painting is done there, and input, a window manager's close among it, is set
// aside until the step ends, when the window drops the clicks and carries out
// the close. The dialog is not modal, so that it does not block the window:
// Qt would drop a close of a blocked window.
class QtProgress : public Progress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // How long a step runs before the dialog comes up.
    static constexpr std::chrono::milliseconds kShowAfter{500};
    // How often the shown dialog is repainted at most.
    static constexpr std::chrono::milliseconds kRepaintEvery{100};

    explicit QtProgress(QWidget* window, Clock clock = std::chrono::steady_clock::now);
    ~QtProgress() override;

    void begin(std::string_view step) override;
    void advance(std::size_t done, std::size_t total, Unit unit) override;
    void end() override;

    // The window the dialog is modal to.
    void setWindow(QWidget* window) { m_window = window; }
    // The dialog while it is shown, for tests.
    QProgressDialog* dialog() const { return m_dialog; }

private:
    QWidget* m_window;
    Clock m_clock;
    int m_depth = 0;
    QString m_step;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_painted;
    QPointer<QProgressDialog> m_dialog;
};

} // namespace patchsheet
