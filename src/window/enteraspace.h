#pragma once

#include <QObject>

namespace patchsheet {

// Installed on a button, makes Enter and the keypad's Enter press it as Space
// does: down while the key is held, clicked once when it is let go, never
// repeated by the key's auto-repeat.
class EnterAsSpace : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace patchsheet
