// The application object. Its notify() is the general error handler: an
// error that escapes an event handler is shown in a message box, and the
// handler it came from ends there, while the program goes on.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>

namespace tidora {

class TidoraApplication : public QApplication {
    Q_OBJECT
public:
    TidoraApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The application title ("Tidora 1.2"). The main window shows it as its
    // caption; this is what the task bar shows.
    static QString Title();

    // The general error message: the error's text in a message box.
    static void ShowError(const std::exception& error);
};

}  // namespace tidora
