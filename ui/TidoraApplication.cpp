/*
 * Passes events on to Qt and turns an exception thrown while one is handled into a titled message
 * box.
 */
#include "ui/TidoraApplication.h"

#include <QMessageBox>
#include <stdexcept>

namespace tidora {

TidoraApplication::TidoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TidoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowError(error);
    } catch (...) {
        ShowError(std::runtime_error("Unknown error"));
    }
    // Reached only after an exception: the event counts as not handled.
    return false;
}

QString TidoraApplication::Title() {
    return QStringLiteral("Tidora " TIDORA_VERSION);
}

void TidoraApplication::ShowError(const std::exception& error) {
    // Null when no window is active; the box then has no parent.
    QWidget* parent = QApplication::activeWindow();
    QMessageBox::critical(parent, Title(), QString::fromUtf8(error.what()));
}

}  // namespace tidora
