#pragma once

#include <QSize>
#include <span>

class QPushButton;

namespace patchsheet {

// Places `buttons` in one column, top to bottom, at the window's designed
// places and sizes (97 × 33 pixels, 48 from the left, 16 from the top, 7
// apart), and returns the client size the window needs around them. Where a
// caption does not fit its button at the button's font, every button grows
// just enough for the widest and tallest caption, and the window with them;
// nothing becomes smaller than designed.
QSize placeButtonColumn(std::span<QPushButton* const> buttons);

} // namespace patchsheet
