#pragma once

// The schema scripts, built into the program for the stores it is asked to
// make (kestrix-run --init-store and --copy-store): schema.sql for SQLite,
// schema-postgresql.sql for PostgreSQL.
extern const char *const SqliteSchemaScript;
extern const char *const PostgresSchemaScript;
