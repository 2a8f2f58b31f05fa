#pragma once

#include "core/di/container.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace corvanell {

// One kind of record the session bootstrap mirrors between the device and the
// signed-in user's hosted tables. The bootstrap runs the steps in order; each
// run of a step is guarded there, so a step may throw.
class MirrorStep {
public:
    virtual ~MirrorStep() = default;

    // The kind as log lines name it: "agent" gives "agent sync complete.",
    // "agent sync failed: ..." and "agent sync trace".
    virtual QString name() const = 0;
    // Whether this device's store of the kind mirrors to the cloud. When it
    // does not, the bootstrap logs "<repoName> repo is not CloudSyncing —
    // skipping sync." and moves on.
    virtual bool isCloudSyncing() const { return true; }
    virtual QString repoName() const { return name(); }
    // MCP servers are merged in first and then pushed; every other kind is
    // pushed first so that a first sign-in keeps what the device made.
    virtual bool hydratesFirst() const { return false; }

    // Every local record of the kind to the user's table.
    virtual QCoro::Task<> push() = 0;
    // The user's cloud records merged in: the cloud copy wins per id,
    // local-only records stay, a failed fetch merges nothing.
    virtual QCoro::Task<> hydrate() = 0;
    // After both: the kind's list state reloads.
    virtual void merged() {}
};

// The nine steps in the order a run takes them: agents, teams, organisations,
// agent connections, agent self-notes, custom personas, custom agent roles,
// MCP servers, skills with their grants. Each kind's step is its own
// provider, so the subsystem that owns a kind replaces its factory.
class MirrorSteps {
public:
    explicit MirrorSteps(std::vector<std::shared_ptr<MirrorStep>> steps) : m_steps(std::move(steps)) {}
    const std::vector<std::shared_ptr<MirrorStep>> &steps() const { return m_steps; }

private:
    std::vector<std::shared_ptr<MirrorStep>> m_steps;
};

extern const Provider<MirrorStep> agentMirrorStepProvider;
extern const Provider<MirrorStep> teamMirrorStepProvider;
extern const Provider<MirrorStep> organisationMirrorStepProvider;
extern const Provider<MirrorStep> agentConnectionMirrorStepProvider;
extern const Provider<MirrorStep> selfMemoryMirrorStepProvider;
extern const Provider<MirrorStep> customPersonaMirrorStepProvider;
extern const Provider<MirrorStep> customAgentRoleMirrorStepProvider;
extern const Provider<MirrorStep> mcpServerMirrorStepProvider;
extern const Provider<MirrorStep> skillMirrorStepProvider;

// Built afresh for each run (the bootstrap drops it with the repositories),
// so every step works on the stores of the user now signed in.
extern const Provider<MirrorSteps> mirrorStepsProvider;

} // namespace corvanell
