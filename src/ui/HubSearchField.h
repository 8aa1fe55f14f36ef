#pragma once

#include <optional>

#include <QString>
#include <QWidget>

class QLineEdit;
class KimbetTween;
class HubSearchClearButton;

// The application's one-line search box: a magnifier, a plain text field and
// a clear button while there is text, on its own well with a border that
// turns to the brand colour while the field has keyboard focus. It keeps no
// state of its own worth keeping: the caller binds its text and focus flag
// through setText()/textEdited() and setFocused()/focusedChanged().
class HubSearchField final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSearchField)

public:
    HubSearchField(const QString &text, const QString &placeholder, std::optional<double> height = std::nullopt,
                   QWidget *parent = nullptr);

    QString text() const;
    // Sets the text without emitting textEdited.
    void setText(const QString &text);
    QString placeholder() const;
    // The least width at which the placeholder reads whole.
    int placeholderWidth() const;

    bool isFocused() const { return m_focused; }
    // Gives the text field keyboard focus (true) or takes it away (false).
    void setFocused(bool focused);

    bool showsClearButton() const;
    QLineEdit *lineEdit() const { return m_edit; }
    QWidget *clearButton() const;
    // The border's colour now (it animates between strokeSoft and brand).
    QColor borderColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user typed or cleared.
    void textEdited(const QString &text);
    void focusedChanged(bool focused);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutParts();
    void setFocusedFlag(bool focused);

    QLineEdit *m_edit;
    HubSearchClearButton *m_clear;
    KimbetTween *m_focusTween;
    std::optional<double> m_height;
    bool m_focused = false;
};
