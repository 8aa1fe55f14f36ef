#pragma once

#include <QWidget>

class KimbetGoogleMark final
{
public:
    KimbetGoogleMark() = delete;

    // 1.6 times the cap height of "JetBrainsMono-Regular" at the text size.
    static double height(double textSize);
    // Width : height of the picture.
    static constexpr double aspect = 50.0 / 51.0;
};

// The "G" picture beside the button that signs in through the browser, sized
// from the text it stands beside. Drawn from our own paths.
class KimbetGoogleMarkView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetGoogleMarkView)

public:
    explicit KimbetGoogleMarkView(double textSize, QWidget *parent = nullptr);

    double textSize() const { return m_textSize; }
    QSizeF markSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_textSize;
};
