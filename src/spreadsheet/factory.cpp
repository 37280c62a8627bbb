/*
 * Decides at run time whether the program drives LibreOffice Calc or the built-in application, and
 * opens the Calc module on demand. The factory reads PATCHSHEET_SPREADSHEET and, unless it says
 * builtin, tries Calc first: look for soffice, find and open the module, compare versions, then
 * call its entry point. A step that fails leaves its reason in `error` and a null result, on which
 * the factory falls back to the built-in application. The opened module, or the reason it could
 * not be used, is kept for later calls.
 */
#include "spreadsheet/factory.h"

#include "spreadsheet/builtin/builtinapplication.h"
#include "spreadsheet/libreoffice/calcentry.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace patchsheet::spreadsheet {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTitle = "Spreadsheet application";

// The kernel's link to the running binary gives the folder whatever the working directory or the
// name the program was started by. Empty when the link cannot be read.
fs::path programFolder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

bool isExecutable(const fs::path& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

// LibreOffice's soffice, found in the places Debian and the upstream packages use.
bool officeInstalled()
{
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        // The view is cut at the colons without copying PATH: "/usr/bin::/opt/lo" gives
        // "/usr/bin", an empty entry that is skipped, then "/opt/lo". With no colon left, substr
        // takes the whole rest and the loop ends.
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            if (!folder.empty() && isExecutable(fs::path(folder) / "soffice"))
                return true;
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    return isExecutable("/usr/lib/libreoffice/program/soffice");
}

// The module lies next to the program in the build tree, and under
// <prefix>/<libdir>/patchsheet/ once installed.
fs::path findModule()
{
    const fs::path folder = programFolder();
    for (const fs::path& candidate :
         {folder / kCalcModuleName,
          folder / ".." / PATCHSHEET_LIBDIR / "patchsheet" / kCalcModuleName}) {
        // With an error code, a path that cannot be looked at counts as no file instead of
        // throwing.
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    }
    return {};
}

// Why the module at `handle` is not this program's own, or empty when it is.
std::string versionMismatch(void* handle)
{
    const std::string mine = PATCHSHEET_VERSION;
    // A module without this symbol gives null and is reported as a mismatch.
    auto version = reinterpret_cast<CalcModuleVersion>(::dlsym(handle, kCalcVersionSymbol));
    const char* its = version != nullptr ? version() : nullptr;
    if (its != nullptr && its == mine)
        return {};
    const std::string which = its != nullptr ? std::string(its) : "it gives none";
    return "its LibreOffice Calc part is of another version (" + which + "; this patchsheet is " +
           mine + ")";
}

// The two statics hold the outcome: a handle once the module is accepted, otherwise a failure
// text. Either one makes later calls skip the loading, so a failed load is not tried again while
// the program runs and gives the same reason each time.
StartCalc loadModule(std::string& error)
{
    // Loaded once and kept: the objects it makes live as long as the program.
    static void* handle = nullptr;
    static std::string failure;
    if (handle == nullptr && failure.empty()) {
        const fs::path module = findModule();
        if (module.empty()) {
            failure = "patchsheet was built without its LibreOffice Calc part";
        } else if ((handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL)) == nullptr) {
            // dlerror describes the latest failed dl call, so it is read before another one is
            // made.
            failure =
                "its LibreOffice Calc part could not be loaded (" + std::string(::dlerror()) + ")";
        } else if (std::string why = versionMismatch(handle); !why.empty()) {
            // Nothing of it has run but its static constructors; its types may not be ours.
            ::dlclose(handle);
            // The closed handle must not reach dlsym below; null sends this call and later ones to
            // the remembered failure.
            handle = nullptr;
            failure = std::move(why);
        }
    }
    if (handle == nullptr) {
        error = failure;
        return nullptr;
    }
    auto start = reinterpret_cast<StartCalc>(::dlsym(handle, kStartCalcSymbol));
    if (start == nullptr)
        error = "its LibreOffice Calc part is damaged (no " + std::string(kStartCalcSymbol) + ")";
    return start;
}

} // namespace

std::shared_ptr<Application> startLibreOfficeCalc(Prompts& prompts, std::string& error,
                                                  Progress& progress)
{
    // The cheap look for soffice comes first: without LibreOffice the module is not even opened.
    if (!officeInstalled()) {
        error = "LibreOffice is not installed";
        return nullptr;
    }
    const StartCalc start = loadModule(error);
    if (start == nullptr)
        return nullptr;
    CalcOptions options;
    // Without a display Calc has no window to show; it still does the work.
    options.headless =
        std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
    // The entry point returns nothing itself: success shows in `application` being filled, failure
    // in its staying null with `error` set.
    std::shared_ptr<Application> application;
    start(prompts, progress, options, application, error);
    return application;
}

ApplicationFactory defaultApplicationFactory(Prompts& prompts, Progress& progress)
{
    // Both are captured by reference, so `prompts` and `progress` must outlive the returned
    // factory. The environment is read when the factory is called, not when it is made.
    return [&prompts, &progress]() -> std::shared_ptr<Application> {
        const char* choice = std::getenv("PATCHSHEET_SPREADSHEET");
        const std::string_view wanted = choice != nullptr ? choice : "";
        if (wanted == "builtin")
            return makeBuiltinApplication(prompts, progress);
        // An unknown value is reported and then treated like an unset one: Calc first, then the
        // built-in application.
        if (!wanted.empty() && wanted != "libreoffice") {
            prompts.message(Prompts::Icon::Warning, kTitle,
                            "PATCHSHEET_SPREADSHEET is \"" + std::string(wanted) +
                                "\", but it can only be \"builtin\" or \"libreoffice\". "
                                "patchsheet chooses the spreadsheet application itself.");
        }
        std::string error;
        if (std::shared_ptr<Application> calc = startLibreOfficeCalc(prompts, error, progress))
            return calc;
        // Falling back is silent unless Calc was asked for by name.
        if (wanted == "libreoffice") {
            prompts.message(Prompts::Icon::Warning, kTitle,
                            "LibreOffice Calc cannot be used: " + error +
                                ". patchsheet uses its built-in spreadsheet application instead.");
        }
        return makeBuiltinApplication(prompts, progress);
    };
}

} // namespace patchsheet::spreadsheet
