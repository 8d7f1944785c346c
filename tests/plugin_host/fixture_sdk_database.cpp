// A plug-in module in the interface's record forms that registers a database
// engine (version 2), with the cursor and table definitions it hands out. The
// engine keeps no connection: each function answers from its own state and
// never reads through the database handle it is given, so it can be called
// with any handle.
#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

int g_transactions = 0;
void CloseDatabase(void*) {}
long LastErrorCode(void*) { return g_transactions; }
void* LastErrorString(void*) { return NewString(g_transactions ? "open transaction" : ""); }
void Begin(void*) { ++g_transactions; }
void Commit(void*) { g_transactions = 0; }
void Rollback(void*) { g_transactions = 0; }
void Execute(void*, void*) {}
void* Select(void*, void*) { return nullptr; }  // no rows: no cursor

void CloseCursor(void*) {}
int ColumnCount(void*) { return 2; }
int RowCount(void*) { return 0; }
uint8_t NextRow(void*) { return 0; }
int ColumnType(void*, int column) { return column == 0 ? 19 : 5; }  // Int64, Text
uint8_t AtEnd(void*) { return 1; }

void CloseTable(void*) {}
void* TableCursor(void*) { return nullptr; }

RawDatabaseEngine g_engine = {
    .version = 2, .flags1 = 1 | 8,  // primary keys, column deletion
    .closeDatabase = Fn(CloseDatabase), .directSelect = Fn(Select),
    .directExecute = Fn(Execute), .lastErrorCode = Fn(LastErrorCode),
    .lastErrorString = Fn(LastErrorString), .commit = Fn(Commit), .rollback = Fn(Rollback),
    .beginTransaction = Fn(Begin)};
RawDatabaseCursor g_cursor = {.version = 2, .close = Fn(CloseCursor),
                              .columnCount = Fn(ColumnCount), .rowCount = Fn(RowCount),
                              .nextRow = Fn(NextRow), .columnType = Fn(ColumnType),
                              .isBOF = Fn(AtEnd), .isEOF = Fn(AtEnd)};
RawDatabaseTable g_table = {.version = 2, .closeTable = Fn(CloseTable),
                            .tableCursor = Fn(TableCursor)};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  Register("PluginRegisterDBEngine", &g_engine);
  Register("PluginRegisterDBCursor", &g_cursor);
  Register("PluginRegisterDBTable", &g_table);
}
