#pragma once

#include <string>
#include <vector>

// How the converter takes paths apart and puts them together: one
// implementation for each system, as Windows separates folders with both
// "\" and "/" and compares names without their letter case.
namespace patchsheet::convert {

// The file name of `path` without its folder and its last extension ("site1"
// of "listings/site1.xml").
std::string stemOf(const std::string& path);

// The file `name` in the folder of the file `path`.
std::string besideFile(const std::string& path, const std::string& name);

// The file `name` in `folder`.
std::string inFolder(const std::string& folder, const std::string& name);

// The place `path` names, spelled one way, whether or not anything stands
// there: two paths to one place give the same key.
std::string placeKey(const std::string& path);

// Whether `a` and `b` name one place, links followed as far as they exist.
bool samePlace(const std::string& a, const std::string& b);

// Listings named by a pattern with "*" or "?", where the shell leaves them to
// the program, in their place in `listings`, sorted; a pattern that matches
// nothing stays, with its reason at its index in `refusals` (which is left
// empty when there is none).
void expandPatterns(std::vector<std::string>& listings, std::vector<std::string>& refusals);

} // namespace patchsheet::convert
