#pragma once

#include <QProxyStyle>

// The application's style: the desktop's own, less the icons that Qt's generic Unix theme puts on the
// buttons of message boxes and dialogs (Yes, No, OK, Open), which no desktop's own dialogs show.
class CDesktopStyle : public QProxyStyle {
    Q_OBJECT

public:
    // base: the style to follow, owned from now on; null takes the desktop's default.
    explicit CDesktopStyle(QStyle* base = nullptr) : QProxyStyle(base) {}

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
