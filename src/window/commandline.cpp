/*
 * Sorts the program's arguments into listings, options for Qt and the program's own requests, and
 * builds the help and version texts. readCommandLine walks the words once, left to right, and
 * looks dashed names up in a table that says where an option's value stands. The first help,
 * version or wrong word ends the walk and discards what was gathered; otherwise listings and Qt
 * options come back in their given order.
 */
#include "window/commandline.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#ifndef PATCHSHEET_VERSION
// Used when the build defines no version; versionText then gives "patchsheet unknown".
#define PATCHSHEET_VERSION "unknown"
#endif

namespace patchsheet {
namespace {

// Qt's documented command-line options, which QApplication takes out of the
// arguments itself, written with one dash or two.
struct ToolkitOption {
    // Where the value stands: nowhere for Flag, in the following word for NextWord, after '=' for
    // Assigned, in either place for NextWordOrAssigned.
    enum class Form { Flag, NextWord, NextWordOrAssigned, Assigned };
    std::string_view name;
    Form form;
};
using Form = ToolkitOption::Form;
constexpr std::array kToolkitOptions = {
    ToolkitOption{"platform", Form::NextWord},
    ToolkitOption{"platformpluginpath", Form::NextWord},
    ToolkitOption{"platformtheme", Form::NextWord},
    ToolkitOption{"plugin", Form::NextWord},
    ToolkitOption{"qwindowgeometry", Form::NextWord},
    ToolkitOption{"qwindowicon", Form::NextWord},
    ToolkitOption{"qwindowtitle", Form::NextWord},
    ToolkitOption{"session", Form::NextWord},
    ToolkitOption{"display", Form::NextWord},
    ToolkitOption{"geometry", Form::NextWord},
    ToolkitOption{"style", Form::NextWordOrAssigned},
    ToolkitOption{"stylesheet", Form::NextWordOrAssigned},
    ToolkitOption{"qmljsdebugger", Form::Assigned},
    ToolkitOption{"dialogs", Form::Assigned},
    ToolkitOption{"fontengine", Form::Assigned},
    ToolkitOption{"reverse", Form::Flag},
    ToolkitOption{"widgetcount", Form::Flag},
};

// `name` comes without dashes or value. The result points into the constant table, so it stays
// valid; null means no such option.
const ToolkitOption* toolkitOption(std::string_view name)
{
    const auto found = std::find_if(kToolkitOptions.begin(), kToolkitOptions.end(),
                                    [name](const ToolkitOption& o) { return o.name == name; });
    return found == kToolkitOptions.end() ? nullptr : &*found;
}

} // namespace

CommandLine readCommandLine(std::span<const std::string> arguments,
                            const std::function<bool(const std::string&)>& isFile)
{
    CommandLine line;
    const auto wrong = [&line](std::string error) {
        line.action = CommandLine::Action::Wrong;
        line.error = std::move(error);
        line.listings.clear();
        line.toolkitOptions.clear();
        return line;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // An empty word or a lone "-" is a listing too; the length test also keeps word[1] below
        // within the word.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            line.listings.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--help" || word == "--version") {
            const CommandLine::Action action =
                word == "--help" ? CommandLine::Action::Help : CommandLine::Action::Version;
            // Help or version wins over listings and options already read, but not over an earlier
            // wrong word, which has returned by now.
            line = CommandLine();
            line.action = action;
            return line;
        }
        // "--style=fusion" gives the name "style" with assigned true; "-style=" has an empty
        // value, so it is neither assigned nor bare and matches no Qt form.
        std::string_view name = std::string_view(word).substr(word[1] == '-' ? 2 : 1);
        const std::size_t equals = name.find('=');
        const bool assigned = equals != std::string_view::npos && equals + 1 < name.size();
        if (equals != std::string_view::npos)
            name = name.substr(0, equals);
        const ToolkitOption* option = toolkitOption(name);
        const bool bare = equals == std::string_view::npos;
        if (option != nullptr && bare &&
            (option->form == Form::NextWord || option->form == Form::NextWordOrAssigned)) {
            if (i + 1 == arguments.size())
                return wrong("option " + word + " needs a value");
            // The next word is taken as it is, even with a dash: in "-platform --help", --help is
            // the value. The ++i keeps the loop from reading it again.
            line.toolkitOptions.push_back(word);
            line.toolkitOptions.push_back(arguments[++i]);
            continue;
        }
        if (option != nullptr && ((option->form == Form::Flag && bare) ||
                                  (assigned && (option->form == Form::Assigned ||
                                                option->form == Form::NextWordOrAssigned)))) {
            line.toolkitOptions.push_back(word);
            continue;
        }
        // A listing whose name starts with a dash is still a listing.
        if (isFile(word)) {
            line.listings.push_back(word);
            continue;
        }
        // A known option in the wrong form ends here too, such as "-reverse=1" or a bare
        // "-dialogs", unless a file has that name.
        return wrong("unknown option " + word);
    }
    return line;
}

std::string usageLine()
{
    return "Usage: patchsheet [--help] [--version] [LISTING]";
}

std::string helpText()
{
    return usageLine() + R"(
Opens the window "Parse XML File": LoadText reads a patch-state listing, Parse
reduces it to one entry per patch element, Export to Excel writes the entries
into a new workbook, and the close saves that workbook, asking before a file
is replaced. With a LISTING, the window starts with it loaded, as if LoadText
had picked it.

      --help      show this help and exit
      --version   show the version and exit

Qt's own options (-platform, -style, -reverse, ...) are passed to Qt.
Keys: Enter or Space presses the focused button, Ctrl+O is LoadText and
Ctrl+Q closes the window.
patchsheet-convert converts listings without the window.

Exit status:
  0  the window closed with everything saved that was to be saved
  1  a workbook that the close was to save was not saved (a logout forced the
     close, or the spreadsheet application ended during the save)
  2  the command line was wrong
)";
}

std::string versionText()
{
    // std::string comes first because two string literals cannot be joined with +.
    return std::string("patchsheet ") + PATCHSHEET_VERSION + "\n";
}

} // namespace patchsheet
