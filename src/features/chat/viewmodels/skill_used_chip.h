#pragma once

#include "core/di/container.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The chip's text for the known names of the procedures (in injected order)
// and the count of injected ids.
QString skillChipLabel(const QStringList &names, qsizetype count);

// The chip under a reply written with learned procedures: its label, the
// procedures it can show, and thumbs that score every injected procedure once.
// Its state lives as long as the chip on screen.
class SkillUsedChipModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString agentId MEMBER m_agentId NOTIFY inputsChanged)
    Q_PROPERTY(QStringList skillIds MEMBER m_skillIds NOTIFY inputsChanged)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool tappable READ tappable NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // The resolved procedures: maps with name, contentMd, score, scoreText.
    Q_PROPERTY(QVariantList procedures READ procedures NOTIFY changed)
public:
    explicit SkillUsedChipModel(QObject *parent = nullptr);
    void classBegin() override;
    void componentComplete() override;

    QString label() const;
    bool tappable() const { return !m_procedures.isEmpty(); }
    QString state() const { return m_state; }  // "idle", "scoring", "scored"
    QVariantList procedures() const { return m_procedures; }

    // Scores every injected procedure once (only from "idle").
    Q_INVOKABLE void score(int delta, bool correction);

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    QCoro::Task<> load();
    QCoro::Task<> runScoring(int delta, bool correction);

    QPointer<Container> m_container;
    QString m_agentId;
    QStringList m_skillIds;
    QStringList m_names;
    QVariantList m_procedures;
    QString m_state = QStringLiteral("idle");
};

} // namespace corvanell
