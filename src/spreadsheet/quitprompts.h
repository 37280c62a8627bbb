#pragma once

#include "common/prompts.h"

#include <memory>
#include <string>
#include <vector>

namespace patchsheet::spreadsheet {

// Asks whether to save the changes made to the workbook `bookName`.
bool askToSaveChanges(Prompts& prompts, const std::string& bookName);

// When an application quits, workbooks of earlier exports hold the user's
// rows: none is dropped unasked. For each of `books` in turn,
// finish(book, save) is called, `save` true when the book has unsaved
// changes and the user agreed to save them; a finish that returns false (the
// user cancelled the save) stops there, and so does this, with false.
template <class Book, class Unsaved, class Finish>
bool offerToSaveEach(Prompts& prompts, const std::vector<std::shared_ptr<Book>>& books,
                     Unsaved unsaved, Finish finish)
{
    for (const auto& book : books)
        if (!finish(*book, unsaved(*book) && askToSaveChanges(prompts, book->Name())))
            return false;
    return true;
}

} // namespace patchsheet::spreadsheet
