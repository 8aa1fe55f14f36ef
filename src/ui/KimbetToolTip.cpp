#include "ui/KimbetToolTip.h"

#include <QPalette>
#include <QToolTip>

#include "ui/KimbetTheme.h"

void KimbetToolTip::install()
{
    static const bool done = [] {
        QPalette palette = QToolTip::palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // The panel of the kit's menus: the page's ground, light words.
            palette.setColor(group, QPalette::ToolTipBase, KimbetTheme::bgBase());
            palette.setColor(group, QPalette::ToolTipText, KimbetTheme::textHi());
            palette.setColor(group, QPalette::Window, KimbetTheme::bgBase());
            palette.setColor(group, QPalette::WindowText, KimbetTheme::textHi());
        }
        QToolTip::setPalette(palette);
        QToolTip::setFont(KimbetTheme::mono(11));
        return true;
    }();
    Q_UNUSED(done);
}
