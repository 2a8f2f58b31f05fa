#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "core/utils/clock.h"
#include "features/workspace/models/workspace.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The local workspace and its members.
class WorkspaceRepository {
public:
    virtual ~WorkspaceRepository() = default;
    virtual QCoro::Task<Workspace> getCurrentWorkspace() = 0;
    // Replaces the workspace and waits for the save.
    virtual QCoro::Task<Workspace> updateWorkspace(Workspace workspace) = 0;
    // A copy of the members in stored order.
    virtual QCoro::Task<QList<WorkspaceMember>> listMembers() = 0;
    // Appends the member as given (no duplicate check) and waits for the save.
    virtual QCoro::Task<WorkspaceMember> inviteMember(WorkspaceMember member) = 0;
    // Replaces the first member with the same user id; throws "Member not found".
    virtual QCoro::Task<WorkspaceMember> updateMember(WorkspaceMember member) = 0;
    // Removes every member with that user id (none is no error) and saves.
    virtual QCoro::Task<> removeMember(QString userId) = 0;
};

// The workspace kept in the JSON store, seeded once with a demonstration
// workspace and four members. Reads the store once, synchronously, at its
// first operation; afterwards works from memory and rewrites the whole
// workspace or member list on each change.
class MockWorkspaceRepository final : public WorkspaceRepository {
public:
    static inline const QString kWorkspaceKey = declareUserKey(QStringLiteral("repo.workspace.v1"));
    static inline const QString kMembersKey = declareUserKey(QStringLiteral("repo.workspace_members.v1"));
    static inline const QString kSeededFlag = QStringLiteral("repo.workspace.seeded.v1");

    MockWorkspaceRepository(JsonStore &store, const Clock &clock) : m_store(store), m_clock(clock) {}

    QCoro::Task<Workspace> getCurrentWorkspace() override;
    QCoro::Task<Workspace> updateWorkspace(Workspace workspace) override;
    QCoro::Task<QList<WorkspaceMember>> listMembers() override;
    QCoro::Task<WorkspaceMember> inviteMember(WorkspaceMember member) override;
    QCoro::Task<WorkspaceMember> updateMember(WorkspaceMember member) override;
    QCoro::Task<> removeMember(QString userId) override;

    static Workspace defaultWorkspace(const QDateTime &now);
    static QList<WorkspaceMember> seedMembers(const QDateTime &now);

private:
    void ensureLoaded();
    QCoro::Task<> saveMembers();

    JsonStore &m_store;
    const Clock &m_clock;
    std::optional<Workspace> m_workspace;
    std::optional<QList<WorkspaceMember>> m_members;
};

// The seeded members' user ids and the owner's e-mail address (the local
// profile's address too).
inline const QString kDemoOwnerUserId = QStringLiteral("user-demo-owner");
inline const QString kDemoWorkspaceId = QStringLiteral("ws-demo");
inline const QString kSeededViewerEmail = QStringLiteral("greta.vance@corvanell.local");

inline const Provider<WorkspaceRepository> workspaceRepositoryProvider{
    "workspaceRepository", perUser, [](Ref &ref) -> std::unique_ptr<WorkspaceRepository> {
        return std::make_unique<MockWorkspaceRepository>(ref.read(jsonStoreProvider), ref.read(clockProvider));
    }};

} // namespace corvanell
