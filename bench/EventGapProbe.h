// The longest time the window went without handling its events. A timer that
// asks to run every millisecond can only run when events are processed, so
// the longest interval between two of its runs is the longest a click, a
// Cancel or a repaint had to wait - the work done inside a message run
// (bringing the log view up to date, painting) included, which the message
// pump's own probe leaves out.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimerEvent>
#include <algorithm>

namespace tidora_bench {

class EventGapProbe : public QObject {
public:
    void Start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        if (id_ == 0) id_ = startTimer(1, Qt::PreciseTimer);
    }
    void Stop() {
        if (id_ == 0) return;
        Note();
        killTimer(id_);
        id_ = 0;
    }
    double LongestMs() const { return static_cast<double>(longest_) / 1e6; }

protected:
    void timerEvent(QTimerEvent*) override { Note(); }

private:
    void Note() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    int id_ = 0;
};

}  // namespace tidora_bench
