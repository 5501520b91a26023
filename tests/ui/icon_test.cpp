// The window's built-in icon and the installed icons are one drawing: the
// 32-pixel rendering of tovik.svg matches the window's picture pixel for
// pixel, and every size keeps the drawing's colours.
#include <QImage>
#include <QTest>

#include "ui/tovik.xpm"

class IconTest : public QObject {
    Q_OBJECT

    static QImage Rendered(int size)
    {
        return QImage(QStringLiteral(TOVIK_ICONS_DIR "/%1x%1/tovik.png").arg(size))
            .convertToFormat(QImage::Format_ARGB32);
    }

private slots:
    void windowIconIsTheDrawing()
    {
        const QImage window = QImage(tovik_xpm).convertToFormat(QImage::Format_ARGB32);
        const QImage rendered = Rendered(32);
        QCOMPARE(rendered.size(), QSize(32, 32));
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb a = window.pixel(x, y), b = rendered.pixel(x, y);
                // Transparent pixels may differ in their hidden colour.
                if (qAlpha(a) == 0 && qAlpha(b) == 0)
                    continue;
                QVERIFY2(a == b, qPrintable(QStringLiteral("pixel %1,%2: %3 against %4")
                                                .arg(x).arg(y).arg(a, 8, 16).arg(b, 8, 16)));
            }
        }
    }

    void everySize_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {32, 48, 64, 128, 256})
            QTest::addRow("%d", size) << size;
    }

    // Scaled by a whole factor the drawing's cells stay sharp: the label's
    // green and the contacts' gold are there unblended.
    void everySize()
    {
        QFETCH(int, size);
        const QImage icon = Rendered(size);
        QCOMPARE(icon.size(), QSize(size, size));
        const double cell = size / 32.0;
        const auto at = [&](double x, double y) { return icon.pixel(int(x * cell), int(y * cell)); };
        QCOMPARE(at(9.5, 9.5), qRgb(0x00, 0xFF, 0x00));
        QCOMPARE(at(8.5, 26.5), qRgb(0xC0, 0xA0, 0x00));
        QCOMPARE(qAlpha(at(1.5, 1.5)), 0);
    }
};

QTEST_MAIN(IconTest)
#include "icon_test.moc"
