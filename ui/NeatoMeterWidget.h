// The progress meter: a bar in the active-caption colour on the menu colour,
// with the percentage written across it.
#pragma once

#include <QWidget>

namespace tidora {

class NeatoMeterWidget : public QWidget {
    Q_OBJECT
public:
    explicit NeatoMeterWidget(QWidget* parent = nullptr);

    int Percent() const { return percent_; }
    // Repaints only when the value moved.
    void SetPercent(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 0;
};

}  // namespace tidora
