#pragma once

#include "spreadsheet/libreoffice/officeprocess.h"

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <string>

namespace patchsheet::spreadsheet {

// One running office of ours and the bridge to it. A user who ends the office
// (or a crash) disposes the bridge: calls then throw a RuntimeException, and
// `alive` turns false.
class OfficeSession {
public:
    OfficeSession() = default;
    ~OfficeSession();
    OfficeSession(const OfficeSession&) = delete;
    OfficeSession& operator=(const OfficeSession&) = delete;

    // Spawns the office and connects to it within `seconds`; false with `error` otherwise.
    bool start(const std::string& soffice, const std::string& pipePrefix, bool headless,
               int seconds, std::string& error);
    bool alive();
    // Asks the office to end (or, holding no document, ends it), then makes sure
    // its processes are gone.
    void end();

    const css::uno::Reference<css::frame::XDesktop2>& desktop() const { return m_desktop; }
    OfficeProcess& process() { return m_process; }

private:
    OfficeProcess m_process;
    css::uno::Reference<css::uno::XComponentContext> m_context;
    css::uno::Reference<css::frame::XDesktop2> m_desktop;
    bool m_ended = false;
};

} // namespace patchsheet::spreadsheet
