#include "core/store/schemaplan.h"

#include "core/store/badblocks.h"
#include "core/store/claims.h"
#include "core/store/hostroles.h"
#include "core/store/oracledatabases.h"
#include "core/store/runrequests.h"
#include "core/store/sectionchecks.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/textindex.h"

const SchemaPlan &SchemaPlan::current()
{
    // Version 1 is the first: no step leads to it. A new version adds its
    // step here and its tables, columns and indexes to schema.sql.
    // Version 6 makes the claim tables again where a store took version 5
    // before the task claims were part of it.
    static const SchemaPlan plan{
        14,
        {{2, addTaskLogVerdicts}, {3, rereadTaskLogVerdicts},  {4, addTaskLogEndIndex},   {5, addClaims},
         {6, addClaims},          {6, addTaskLastRuns},        {6, addTaskLogWordIndex},  {7, addLogTextSearchIndex},
         {7, addTasklistHost},    {7, addRunRequests},         {8, addClaimRefusals},     {8, addHostRoles},
         {9, addServiceMarks},    {9, addTaskLogDeliveryIds},  {9, addServiceWaiting},    {10, addOracleDatabases},
         {11, addBlockRegister},  {12, addWindowsAndCoverage}, {13, addTaskLogFileSizes}, {14, addBlockOwners}}};
    return plan;
}
