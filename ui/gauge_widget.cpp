// The gauge widget: its settings and how it draws itself.
#include "ui/gauge_widget.h"

#include <QPainter>

#include <algorithm>

namespace tovik {

TGauge::TGauge(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void TGauge::SetMaxValue(int32_t value)
{
    if (model_.SetMaxValue(value) && isVisible())
        repaint();
}

void TGauge::SetProgress(int32_t value)
{
    if (model_.SetProgress(value) && isVisible())
        repaint();
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const int percent = std::clamp(model_.Percent(), 0, 100);
    const int filled = inner.width() * percent / 100;
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
    const QRect rest = inner.adjusted(filled, 0, 0, 0);
    painter.fillRect(bar, Qt::black);
    painter.fillRect(rest, Qt::white);

    // The text in black over the white part and in white over the bar, so
    // that it stays readable where the bar runs under it.
    const QString text = QString::number(percent) + u'%';
    painter.setClipRect(rest);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(bar);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, text);
}

} // namespace tovik
