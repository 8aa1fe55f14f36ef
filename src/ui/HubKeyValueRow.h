#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

class HubLinkWord;
class HubPageWell;
class HubWord;
class QHBoxLayout;

// One key/value line of the system pages: the key in a 296-point column, the
// value, an optional link word, and a hairline under it. Holds no page state;
// the pages (and the assistant's page) set its texts.
//
// Wide or narrow follows `hubWellWidth`: wide when the column plus the
// well's margins reaches 1160 points. Wide rows give the value exactly 480
// points with the link right after it; narrow rows let the value take the
// free width and push the link to the right edge.
class HubKeyValueRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubKeyValueRow)

public:
    using Action = std::function<void()>;

    static constexpr double keyWidth = 296.0;
    static constexpr double wideValueWidth = 480.0;
    static constexpr double lineHeight = 45.0;
    static constexpr double narrowLinkGap = 12.0;
    static constexpr double wideFrom = 1160.0;

    HubKeyValueRow(const QString &key, const QString &value, const std::optional<QString> &linkTitle = std::nullopt,
                   Action linkAction = {}, QWidget *parent = nullptr);

    static bool isWide(double wellWidth) { return wellWidth + 48.0 >= wideFrom; }

    QString key() const { return m_key; }
    QString value() const { return m_value; }
    void setValue(const QString &value);
    // The link shows only with both a title and an action.
    void setLink(const std::optional<QString> &title, Action action);

    bool isWide() const { return m_wide; }
    bool showsLink() const { return m_link != nullptr; }
    HubLinkWord *link() const { return m_link; }
    HubWord *valueWord() const { return m_valueWord; }
    HubWord *keyWord() const { return m_keyWord; }

    // Reads the well width again and lays the line out for it.
    void relayout();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void rebuildLine();
    void followWell();

    QString m_key;
    QString m_value;
    std::optional<QString> m_linkTitle;
    Action m_linkAction;
    bool m_wide = false;
    bool m_built = false;
    QWidget *m_line;
    QHBoxLayout *m_lineLayout;
    HubWord *m_keyWord = nullptr;
    HubWord *m_valueWord = nullptr;
    HubLinkWord *m_link = nullptr;
    QPointer<HubPageWell> m_well;
};
