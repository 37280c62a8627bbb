#include "window/buttoncolumn.h"

#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace patchsheet {
namespace {

constexpr QSize kButton(97, 33);
constexpr int kLeft = 48;
constexpr int kRight = 48;
constexpr int kTop = 16;
constexpr int kGap = 7;
constexpr int kBottom = 14;

// A pixel of air either side of a caption, so that a grown button's caption
// does not touch its frame.
constexpr int kAir = 1;

// How much wider and taller than designed `button` must be for its caption to
// lie whole inside the part of the button that the style draws the caption in.
QSize shortfall(const QPushButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.rect = QRect(QPoint(0, 0), kButton);
    option.text = button.text();
    if (button.autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    if (button.isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    const QRect contents =
        button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    const QSize caption = button.fontMetrics().size(Qt::TextShowMnemonic, button.text());
    return {std::max(0, caption.width() + 2 * kAir - contents.width()),
            std::max(0, caption.height() - contents.height())};
}

} // namespace

QSize placeButtonColumn(std::span<QPushButton* const> buttons)
{
    QSize size = kButton;
    for (const QPushButton* button : buttons)
        size = size.expandedTo(kButton + shortfall(*button));
    int top = kTop;
    for (QPushButton* button : buttons) {
        button->setGeometry(QRect(QPoint(kLeft, top), size));
        top += size.height() + kGap;
    }
    const int count = static_cast<int>(buttons.size());
    return {kLeft + size.width() + kRight,
            kTop + count * size.height() + std::max(0, count - 1) * kGap + kBottom};
}

} // namespace patchsheet
