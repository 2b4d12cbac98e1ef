#include "core/store/schemaplan.h"

const SchemaPlan &SchemaPlan::current()
{
    // Version 1 is the first: no step leads to it. A new version adds its
    // step here and its tables to schema.sql.
    static const SchemaPlan plan{1, {}};
    return plan;
}
