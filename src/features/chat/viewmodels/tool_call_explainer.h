#pragma once

#include "core/di/container.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace corvanell {

class ToolExplainerService;

// The explain section of one tool-call card: its state lives as long as the
// card; the explanations themselves are kept by the container's explainer.
class ToolCallExplainer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString messageId MEMBER m_messageId NOTIFY inputsChanged)
    Q_PROPERTY(QString toolName MEMBER m_toolName NOTIFY inputsChanged)
    Q_PROPERTY(QVariant toolInput MEMBER m_toolInput NOTIFY inputsChanged)
    Q_PROPERTY(QVariant toolOutput MEMBER m_toolOutput NOTIFY inputsChanged)
    Q_PROPERTY(bool isError MEMBER m_isError NOTIFY inputsChanged)
    Q_PROPERTY(bool explaining READ explaining NOTIFY stateChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    explicit ToolCallExplainer(QObject *parent = nullptr);
    void classBegin() override;
    void componentComplete() override {}

    bool explaining() const { return m_explaining; }
    QString explanation() const { return m_explanation; }
    QString errorText() const { return m_error; }

    // Asks for the explanation; `force` drops the kept one first. Ignored
    // while a request runs.
    Q_INVOKABLE void ask(bool force);

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

private:
    QCoro::Task<> run(bool force);
    QPointer<Container> m_container;
    QString m_messageId, m_toolName;
    QVariant m_toolInput, m_toolOutput;
    bool m_isError = false;
    bool m_explaining = false;
    QString m_explanation, m_error;
};

} // namespace corvanell
