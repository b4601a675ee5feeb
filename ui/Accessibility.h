// What screen readers are told about the program's own controls: the run log
// as a list of its lines, the progress meter as a progress bar with its
// value, the result labels with their captions, combo boxes by their names
// and the help viewer as a window. Qt asks for these
// interfaces only while an assistive technology is listening, so none of
// this costs anything otherwise.
#pragma once

#include <QComboBox>
#include <QLabel>

namespace tidora {

// Installs the interfaces of the controls below; the controls call it
// themselves, any number of times.
void InstallAccessibility();

// A label that shows a number beside a caption label ("Files found :"). A
// screen reader reads the two as one: the caption, then the number, or the
// caption alone while there is no number.
class ResultLabel : public QLabel {
    Q_OBJECT
public:
    ResultLabel(QLabel* caption, QWidget* parent);
    QLabel* Caption() const { return caption_; }
    // What a screen reader reads.
    QString SpokenText() const;

private:
    QLabel* caption_;
};

// A combo box that a screen reader knows by its accessible name. Qt's own
// names a combo box on Linux after the entry it shows, so two boxes of units
// side by side both read "Bytes"; this one reads its name and that entry
// ("At least, unit: Bytes"), and elsewhere its name alone, with the entry as
// its value.
class NamedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NamedComboBox(QWidget* parent = nullptr);
};

// A group box's caption as the name of a control it holds: without the
// mnemonic and without a trailing colon.
QString NameFromCaption(const QString& caption);

}  // namespace tidora
