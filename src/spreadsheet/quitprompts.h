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
// changes and the user agreed to save them.
template <class Book, class Unsaved, class Finish>
void offerToSaveEach(Prompts& prompts, const std::vector<std::shared_ptr<Book>>& books,
                     Unsaved unsaved, Finish finish)
{
    for (const auto& book : books)
        finish(*book, unsaved(*book) && askToSaveChanges(prompts, book->Name()));
}

} // namespace patchsheet::spreadsheet
