#pragma once

#include "core/common/verdict.h"

#include <QVariant>

#include <optional>

class QTreeWidgetItem;

// How a verdict shows in a list cell: its icon and short text, with the
// description as tooltip; a problem's text is dark red as well, never by
// colour alone. A log without a verdict leaves the cell empty.
void setVerdictCell(QTreeWidgetItem *item, int column, const std::optional<Verdict> &verdict);
// The same for a model's data(); an invalid variant for roles it does not set.
QVariant verdictData(const std::optional<Verdict> &verdict, int role);
