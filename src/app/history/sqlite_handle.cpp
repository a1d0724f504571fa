#include "app/history/sqlite_handle.h"

#include <sqlite3.h>

namespace vantrel {

// close_v2 never fails for a busy connection: it closes when the last statement goes.
void CloseSqliteConnection(sqlite3* connection) noexcept { sqlite3_close_v2(connection); }

void FinalizeSqliteStatement(sqlite3_stmt* statement) noexcept { sqlite3_finalize(statement); }

}  // namespace vantrel
