#pragma once

// One owner each for an SQLite connection and a prepared statement. The SQLite header
// stays out of here: callers that only hold handles need not see it.

#include "base/unique_handle.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel {

void CloseSqliteConnection(sqlite3* connection) noexcept;
void FinalizeSqliteStatement(sqlite3_stmt* statement) noexcept;

using SqliteConnection = unique_handle<sqlite3, CloseSqliteConnection>;
using SqliteStatement = unique_handle<sqlite3_stmt, FinalizeSqliteStatement>;

}  // namespace vantrel
