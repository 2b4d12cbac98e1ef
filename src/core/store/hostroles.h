#pragma once

class Store;

// Which rows each login role may change on a PostgreSQL store. The owner
// lists in the table hostrole (rolename, host) the hosts whose rows a role
// may change; row-level security policies on every table with a host's rows
// hold it to them (see schema-postgresql.sql). A role not listed there (the
// window's) changes any row, as every role did before; SQLite stores, with
// the one machine's users, have no such table.

// Store upgrade step: the table hostrole and the policies (PostgreSQL only).
void addHostRoles(const Store &store);

// Holds a table with a host column of its own to the rows of each role's
// hosts, with the policies tasklist has (PostgreSQL only): for the tables
// later versions add.
void guardHostRows(const Store &store, const char *table);
