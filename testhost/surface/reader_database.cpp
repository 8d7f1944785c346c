// Database engine, cursor and table records: records of functions, listed by
// field name.
#include "surface/reader.h"

namespace testhost::reading {

// functionFields pairs these with the record's words by position, starting at closeDatabase, so
// their order must be that of the fields.
constexpr const char* kEngineFields[] = {
    "closeDatabase", "tableSchemaCursor", "fieldSchemaCursor", "directSelect", "directExecute",
    "createTable", "addTableRecord", "selectSQL", "updateFields", "addTableColumn",
    "databaseIndexes", "lastErrorCode", "lastErrorString", "commit", "rollback",
    "beginTransaction", "supportedTypes", "dropTable", "dropColumn", "alterTableName",
    "alterColumnName", "alterColumnType", "alterColumnConstraint", "prepareStatement",
    "executeSQL", "unused4"};
// The functions start after a header, so its length plus 26 words must give the whole record. A
// field added without a name, or a name without a field, fails to compile.
static_assert(offsetof(RawDatabaseEngine, closeDatabase) + std::size(kEngineFields) * sizeof(Word) ==
              sizeof(RawDatabaseEngine));
constexpr const char* kCursorFields[] = {
    "close", "columnCount", "columnName", "rowCount", "columnValue", "releaseValue", "nextRow",
    "deleteRow", "deleteAll", "fieldKey", "update", "edit", "previousRow", "firstRow", "lastRow",
    "columnType", "isBOF", "isEOF", "dummy10"};
// The same check for the cursor's 19 functions, counted from close.
static_assert(offsetof(RawDatabaseCursor, close) + std::size(kCursorFields) * sizeof(Word) ==
              sizeof(RawDatabaseCursor));
constexpr const char* kTableFields[] = {"closeTable", "tableCursor"};

std::optional<FunctionRecordView> Reader::readEngine(const void* record) {
  RawDatabaseEngine r;
  if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
  // Each flag byte is widened before it is shifted, so the three share one number: flags1 = 1,
  // flags2 = 1 and flags3 = 0 give 0x101, or 257.
  return FunctionRecordView{
      RegistrationKind::DatabaseEngine, r.version, r.forSystemUse,
      uint32_t{r.flags1} | uint32_t{r.flags2} << 8 | uint32_t{r.flags3} << 16,
      functionFields(&r.closeDatabase, std::size(kEngineFields), kEngineFields)};
}

std::optional<FunctionRecordView> Reader::readCursor(const void* record) {
  RawDatabaseCursor r;
  if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
  // The 0 stands where the engine's combined flags go; a cursor's view carries none.
  return FunctionRecordView{RegistrationKind::Cursor, r.version, r.forSystemUse, 0,
                            functionFields(&r.close, std::size(kCursorFields), kCursorFields)};
}

// Copied at its full size whatever its version says, as engines and cursors are; nullopt means
// that the copy was refused and reported.
std::optional<FunctionRecordView> Reader::readTable(const void* record) {
  RawDatabaseTable r;
  if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
  return FunctionRecordView{RegistrationKind::Table, r.version, r.forSystemUse, 0,
                            functionFields(&r.closeTable, std::size(kTableFields), kTableFields)};
}

}  // namespace testhost::reading
