// Gauge1: the progress gauge the disassembly run drives. It paints itself at
// once, without the event loop, because the run blocks that loop.
#pragma once

#include <QWidget>

#include "engine/gauge.h"

namespace tovik {

class TGauge : public QWidget {
public:
    explicit TGauge(QWidget* parent = nullptr);

    // These repaint a visible gauge at once, when the model says that what
    // it shows changed. SetMaxValue throws EInvalidOperation for a value
    // below MinValue. Showing and hiding is Qt's own setVisible, which draws
    // nothing by itself.
    void SetMaxValue(int32_t value);
    void SetProgress(int32_t value);

    const GaugeModel& Model() const noexcept { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GaugeModel model_;
};

} // namespace tovik
