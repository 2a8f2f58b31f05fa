#pragma once

#include "core/storage/json_readers.h"

#include <QDateTime>
#include <QString>
#include <array>

namespace corvanell {

// What a memory holds, for the legacy entries, the team's entries and the
// ranked hits a turn's system prompt lists.
enum class MemoryType { conversation, fact, preference, boundary };

inline constexpr std::array<EnumName<MemoryType>, 4> memoryTypeNames{{
    {MemoryType::conversation, u"conversation"},
    {MemoryType::fact, u"fact"},
    {MemoryType::preference, u"preference"},
    {MemoryType::boundary, u"boundary"},
}};

inline QString memoryTypeName(MemoryType type) { return enumName(memoryTypeNames, type); }

// Whose memory a hit came from: the agent's own (legacy, local) or the team's.
enum class MemorySource { personal, team };

inline constexpr std::array<EnumName<MemorySource>, 2> memorySourceNames{{
    {MemorySource::personal, u"personal"},
    {MemorySource::team, u"team"},
}};

// One ranked local memory (memory's keyword ranking makes them; the system
// prompt and the "memory_recall" tool list them).
struct MemoryHit {
    QString content;
    MemoryType type = MemoryType::fact;
    QDateTime created;
    MemorySource source = MemorySource::personal;
    double score = 0;
    QString id;
};

} // namespace corvanell
