#include "core/store/schemaplan.h"

#include "core/store/claims.h"
#include "core/store/tasklogs.h"

const SchemaPlan &SchemaPlan::current()
{
    // Version 1 is the first: no step leads to it. A new version adds its
    // step here and its tables, columns and indexes to schema.sql.
    static const SchemaPlan plan{
        5, {{2, addTaskLogVerdicts}, {3, rereadTaskLogVerdicts}, {4, addTaskLogEndIndex}, {5, addClaims}}};
    return plan;
}
