#include "officeuser.h"

// Without the LibreOffice SDK there is no office to act on.
#ifdef PATCHSHEET_OFFICE_PROGRAM_DIR

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cstdlib>
#include <functional>
#include <rtl/ustring.hxx>

namespace patchsheet::testing {
namespace {

using css::uno::Reference;

int forEachDocument(const std::string& pipe,
                    const std::function<void(const Reference<css::uno::XInterface>&)>& act)
{
    try {
        ::setenv("URE_BOOTSTRAP",
                 "vnd.sun.star.pathname:" PATCHSHEET_OFFICE_PROGRAM_DIR "/fundamentalrc", 0);
        static const Reference<css::uno::XComponentContext> local =
            cppu::defaultBootstrap_InitialComponentContext();
        const Reference<css::bridge::XUnoUrlResolver> resolver =
            css::bridge::UnoUrlResolver::create(local);
        const ::rtl::OUString url =
            "uno:pipe,name=" + ::rtl::OUString::createFromAscii(pipe.c_str()) +
            ";urp;StarOffice.ComponentContext";
        const Reference<css::uno::XComponentContext> remote(resolver->resolve(url),
                                                            css::uno::UNO_QUERY_THROW);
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
    } catch (const css::uno::Exception&) {
        return -1;
    }
}

} // namespace

int closeEveryDocument(const std::string& pipe)
{
    return forEachDocument(pipe, [](const Reference<css::uno::XInterface>& component) {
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
