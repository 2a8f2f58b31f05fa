#pragma once

#include "shared/models/row_list_model.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace corvanell {

class ChatSearchNotifier;
class Container;

// The chat search screen's state for QML: the field's query, which body to
// show, and the result cards as plain rows. Follows `chatSearchProvider` (and
// its replacement after a change of user); opens a hit's chat through the router.
class ChatSearchModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)  // "" when none
    // "error", "start", "loading", "noMatches" or "results": the first that applies.
    Q_PROPERTY(QString body READ body NOTIFY changed)
    // "Nothing matched "<the query as searched>"." (no NULs, trimmed)
    Q_PROPERTY(QString noMatchesText READ noMatchesText NOTIFY changed)
    // Roles: title, time, speaker, snippet (styled text), plainSnippet, avatarName, photo, agentId, canOpen,
    // accessibleName. A hit found again by the next query keeps its row.
    Q_PROPERTY(corvanell::RowListModelBase *results READ results CONSTANT)
    // The colour of highlighted matches (shown in bold).
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY changed)
public:
    explicit ChatSearchModel(QObject *parent = nullptr);
    ChatSearchModel(Container &container, QObject *parent = nullptr);
    ~ChatSearchModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString query() const;
    bool loading() const;
    QString error() const;
    QString body() const;
    QString noMatchesText() const;
    MapListModel *results() { return &m_results; }
    QColor highlightColor() const { return m_highlight; }
    void setHighlightColor(const QColor &color);

    Q_INVOKABLE void updateQuery(const QString &text);
    // Pushes the hit's chat; a hit without an agent does nothing.
    Q_INVOKABLE void open(int index);

Q_SIGNALS:
    void changed();

private:
    void attach(Container &container);
    void bind();
    void rebuild();

    QPointer<Container> m_container;
    std::shared_ptr<ChatSearchNotifier> m_notifier;
    QMetaObject::Connection m_link;
    MapListModel m_results{mapRoles({"title", "time", "speaker", "snippet", "plainSnippet", "avatarName", "photo",
                                     "agentId", "canOpen", "accessibleName"})};
    QColor m_highlight{0x6C, 0x5C, 0xE7};
};

} // namespace corvanell
