/*
 * Swaps each Enter press or release for a Space one before the watched object handles it.
 */
#include "window/enteraspace.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace patchsheet {

bool EnterAsSpace::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    QKeyEvent space(key->type(), Qt::Key_Space, key->modifiers() & ~Qt::KeypadModifier,
                    QStringLiteral(" "), key->isAutoRepeat(), key->count());
    // The Space passes through this filter again, but the key test above lets it by, so there is
    // no loop.
    QCoreApplication::sendEvent(watched, &space);
    event->setAccepted(space.isAccepted());
    return true;
}

} // namespace patchsheet
