#include "spreadsheet/libreoffice/officesession.h"

#include "spreadsheet/libreoffice/unostrings.h"

#include <chrono>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cstdlib>
#include <mutex>
#include <rtl/ustring.hxx>
#include <thread>

namespace patchsheet::spreadsheet {
namespace {

using css::uno::Reference;

// The UNO runtime of this process, bootstrapped once. Without URE_BOOTSTRAP
// naming the office's fundamentalrc the bootstrap finds no types and crashes.
Reference<css::uno::XComponentContext> localContext(std::string& error)
{
    static std::once_flag once;
    static Reference<css::uno::XComponentContext> context;
    static std::string failure;
    std::call_once(once, [] {
        ::setenv("URE_BOOTSTRAP",
                 "vnd.sun.star.pathname:" PATCHSHEET_OFFICE_PROGRAM_DIR "/fundamentalrc", 1);
        try {
            context = cppu::defaultBootstrap_InitialComponentContext();
        } catch (const css::uno::Exception& e) {
            failure = "the UNO runtime could not start (" + toUtf8(e.Message) + ")";
        }
    });
    error = failure;
    return context;
}

} // namespace

OfficeSession::~OfficeSession()
{
    end();
}

bool OfficeSession::start(const std::string& soffice, const std::string& pipePrefix, bool headless,
                          int seconds, std::string& error)
{
    const Reference<css::uno::XComponentContext> local = localContext(error);
    if (!local.is())
        return false;
    if (!m_process.start(soffice, pipePrefix, headless, error))
        return false;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    const OUString url =
        "uno:pipe,name=" + fromUtf8(m_process.pipeName()) + ";urp;StarOffice.ComponentContext";
    try {
        const Reference<css::bridge::XUnoUrlResolver> resolver =
            css::bridge::UnoUrlResolver::create(local);
        bool sawPipe = false;
        for (;;) {
            try {
                m_context.set(resolver->resolve(url), css::uno::UNO_QUERY_THROW);
                break;
            } catch (const css::connection::NoConnectException&) {
                // Not listening yet: retry while it lives and time is left.
            }
            if (!m_process.alive()) {
                error = "LibreOffice ended while it was starting";
                end();
                return false;
            }
            if (Clock::now() >= deadline) {
                error = "LibreOffice did not answer within " + std::to_string(seconds) + " seconds";
                end();
                return false;
            }
            // Failed attempts leave work to the UNO runtime's threads (a few
            // dozen of them made the leak checker's run at exit crash), so they
            // stay 100 ms apart. The pipe's socket, looked for every 2 ms, tells
            // when the next one will succeed, so the window need not wait out
            // the interval; once it is there, the interval holds again.
            const bool watchPipe = !sawPipe;
            const auto retry = Clock::now() + std::chrono::milliseconds(100);
            while (Clock::now() < retry) {
                if (watchPipe && m_process.pipeListed()) {
                    sawPipe = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        m_desktop = css::frame::Desktop::create(m_context);
        m_process.noteSockets();
    } catch (const css::uno::Exception& e) {
        error = "LibreOffice could not be reached (" + toUtf8(e.Message) + ")";
        end();
        return false;
    }
    return true;
}

bool OfficeSession::alive()
{
    return !m_ended && m_desktop.is() && m_process.alive();
}

void OfficeSession::end()
{
    if (m_ended)
        return;
    m_ended = true;
    bool asked = false;
    if (m_desktop.is() && m_process.alive()) {
        try {
            // An office of ours that holds no document has nothing left to
            // lose, so it is ended without being asked. Asked, LibreOffice
            // (7.4, on X11) waits for its clipboard thread, which looks up only
            // once a second: one close in ten took a second longer.
            if (m_desktop->getComponents()->createEnumeration()->hasMoreElements())
                asked = m_desktop->terminate();
        } catch (const css::uno::RuntimeException&) {
            // The bridge goes down as the office ends: that is the expected answer.
            asked = true;
        }
    }
    m_desktop.clear();
    m_context.clear();
    m_process.stop(std::chrono::milliseconds(asked ? 10000 : 0));
}

} // namespace patchsheet::spreadsheet
