#pragma once

#include "shared/models/row_list_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

// Makes the screens' list models known to QML and its tools by their base
// (`count`, `get(row)`); the models themselves are made in C++ only.
struct RowListModelType {
    Q_GADGET
    QML_FOREIGN(corvanell::RowListModelBase)
    QML_NAMED_ELEMENT(RowListModel)
    QML_UNCREATABLE("made by the screens' models")
};

} // namespace corvanell
