// The window's fonts and their substitutes on systems without them.
#include "ui/fonts.h"

namespace tovik {

QFont WindowFont()
{
    // Linux has no alias for "MS Sans Serif"; fontconfig's own pick is too
    // wide for the 75-pixel buttons.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont MemoFont()
{
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

} // namespace tovik
