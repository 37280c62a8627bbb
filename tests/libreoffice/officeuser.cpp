/*
 * Connects to a running office over its pipe, as a client separate from the application under
 * test, and visits the components open on its desktop. Closing and counting share one walk and
 * differ only in what they do with each component. Both return the number visited, or -1 when the
 * office could not be asked or the program was built without the SDK.
 */
#include "officeuser.h"

// Without the LibreOffice SDK there is no office to act on.
#ifdef PATCHSHEET_OFFICE_PROGRAM_DIR

#include <chrono>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <rtl/ustring.hxx>
#include <thread>

namespace patchsheet::testing {
namespace {

using css::uno::Reference;

// `pipe` must be the full name, as officePipe returns it, since the resolver does not match
// prefixes. An exception from `act` also ends the walk with -1, even if earlier documents were
// already handled.
int forEachDocument(const std::string& pipe,
                    const std::function<void(const Reference<css::uno::XInterface>&)>& act)
{
    try {
        ::setenv("URE_BOOTSTRAP",
                 "vnd.sun.star.pathname:" PATCHSHEET_OFFICE_PROGRAM_DIR "/fundamentalrc", 0);
        // Created once and reused by later calls. URE_BOOTSTRAP has to be set before this runs; a
        // value already in the environment is kept.
        static const Reference<css::uno::XComponentContext> local =
            cppu::defaultBootstrap_InitialComponentContext();
        const Reference<css::bridge::XUnoUrlResolver> resolver =
            css::bridge::UnoUrlResolver::create(local);
        const ::rtl::OUString url =
            "uno:pipe,name=" + ::rtl::OUString::createFromAscii(pipe.c_str()) +
            ";urp;StarOffice.ComponentContext";
        // A loaded machine (a sanitizer build beside other tests) can keep the
        // office from answering its pipe at once: a few tries before giving up.
        Reference<css::uno::XComponentContext> remote;
        // Five tries at most, with four waits of 200 ms between them; the fifth failure goes to
        // the outer catch and becomes -1.
        for (int attempt = 0;; ++attempt) {
            try {
                // UNO_QUERY_THROW turns an empty answer into an exception, so it counts as a
                // failed try instead of leaving `remote` null.
                remote.set(resolver->resolve(url), css::uno::UNO_QUERY_THROW);
                break;
            } catch (const css::uno::Exception&) {
                if (attempt == 4)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        const Reference<css::frame::XDesktop2> desktop = css::frame::Desktop::create(remote);
        const Reference<css::container::XEnumeration> components =
            desktop->getComponents()->createEnumeration();
        int count = 0;
        while (components->hasMoreElements()) {
            Reference<css::uno::XInterface> component(components->nextElement(),
                                                      css::uno::UNO_QUERY);
            act(component);
            ++count;
        }
        return count;
    } catch (const css::uno::Exception& e) {
        // Said, so that a failing test shows what the office answered.
        std::fprintf(stderr, "the office could not be asked: %s\n",
                     ::rtl::OUStringToOString(e.Message, RTL_TEXTENCODING_UTF8).getStr());
        return -1;
    }
}

} // namespace

int closeEveryDocument(const std::string& pipe)
{
    return forEachDocument(pipe, [](const Reference<css::uno::XInterface>& component) {
        // A component without XCloseable is left open but still counted. close(true) passes
        // ownership to whoever objects to the closing; the veto arrives as an exception, so the
        // call then returns -1.
        const Reference<css::util::XCloseable> closeable(component, css::uno::UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
    });
}

int countDocuments(const std::string& pipe)
{
    return forEachDocument(pipe, [](const Reference<css::uno::XInterface>&) {});
}

} // namespace patchsheet::testing

#else

namespace patchsheet::testing {

// The same -1 as a failed connection, so it cannot be mistaken for an office with no documents,
// which gives 0.
int closeEveryDocument(const std::string&)
{
    return -1;
}

int countDocuments(const std::string&)
{
    return -1;
}

} // namespace patchsheet::testing

#endif
