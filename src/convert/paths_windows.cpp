#include "common/widepath.h"
#include "convert/paths.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <windows.h>

namespace patchsheet::convert {
namespace {

// Where the file name starts: after the last separator, or after a drive
// ("C:site1.xml" is site1.xml in C:'s current folder).
std::size_t nameStart(std::string_view path)
{
    const std::size_t slash = path.find_last_of("\\/");
    if (slash != std::string_view::npos)
        return slash + 1;
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// Upper case as the file system compares names, without the user's language.
std::wstring upper(std::wstring_view text)
{
    if (text.empty())
        return {};
    std::wstring out(text.size() * 2, L'\0');
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(),
                                  static_cast<int>(text.size()), out.data(),
                                  static_cast<int>(out.size()), nullptr, nullptr, 0);
    if (n <= 0)
        return std::wstring(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Whether `name` matches `pattern` ("*": any run, "?": any one character),
// both upper case.
bool matches(std::wstring_view pattern, std::wstring_view name)
{
    std::size_t p = 0, n = 0, star = std::wstring_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = n;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// The names in the folder of `pattern` that its last part matches, sorted.
// FindFirstFileW matches the short 8.3 names too ("*.xml" would find
// "a.xmlx" as A~1.XML), so each long name is matched again; hidden files
// stay out, as in Explorer and cmd's dir.
std::vector<std::string> matching(const std::string& pattern)
{
    const std::size_t start = nameStart(pattern);
    const std::wstring wanted = upper(wideText(std::string_view(pattern).substr(start)));
    std::vector<std::pair<std::wstring, std::wstring>> found; // upper case, as written
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW(widePath(pattern).c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return {};
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L".." || (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
            continue;
        std::wstring key = upper(name);
        if (matches(wanted, key))
            found.emplace_back(std::move(key), std::wstring(name));
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (const auto& [key, name] : found)
        names.push_back(pattern.substr(0, start) + utf8Text(name));
    return names;
}

} // namespace

std::string stemOf(const std::string& path)
{
    const std::string name = path.substr(nameStart(path));
    if (name == "." || name == "..")
        return name;
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string besideFile(const std::string& path, const std::string& name)
{
    return path.substr(0, nameStart(path)) + name;
}

// Joined with the separator the folder is written with, "\" when it shows none.
std::string inFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty() || nameStart(folder) == folder.size())
        return folder + name;
    const std::size_t slash = folder.find_last_of("\\/");
    return folder + (slash == std::string::npos ? '\\' : folder[slash]) + name;
}

// The full path, "\" between folders, upper case: the file system takes
// "A.xlsx" and "a.xlsx" for one name.
std::string placeKey(const std::string& path)
{
    const std::wstring wide = wideText(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) {
            full = wide;
            std::replace(full.begin(), full.end(), L'/', L'\\');
            break;
        }
        const bool fits = n < full.size();
        full.resize(n);
        if (fits)
            break;
    }
    return utf8Text(upper(full));
}

bool samePlace(const std::string& a, const std::string& b)
{
    return placeKey(a) == placeKey(b);
}

void expandPatterns(std::vector<std::string>& listings, std::vector<std::string>& refusals)
{
    std::vector<std::string> given;
    given.swap(listings);
    std::vector<std::string> why;
    for (const std::string& listing : given) {
        if (listing == "-" || listing.find_first_of("*?") == std::string::npos) {
            listings.push_back(listing);
            why.emplace_back();
            continue;
        }
        std::vector<std::string> names = matching(listing);
        if (names.empty()) {
            listings.push_back(listing);
            why.emplace_back("no file matches it");
            continue;
        }
        why.resize(why.size() + names.size());
        listings.insert(listings.end(), names.begin(), names.end());
    }
    if (std::any_of(why.begin(), why.end(), [](const std::string& w) { return !w.empty(); }))
        refusals = std::move(why);
}

} // namespace patchsheet::convert
