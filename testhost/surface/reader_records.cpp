// One registration: its record read by its kind.
#include "surface/reader.h"

namespace testhost::reading {

constexpr const char* kEngineFields[] = {
    "closeDatabase", "tableSchemaCursor", "fieldSchemaCursor", "directSelect", "directExecute",
    "createTable", "addTableRecord", "selectSQL", "updateFields", "addTableColumn",
    "databaseIndexes", "lastErrorCode", "lastErrorString", "commit", "rollback",
    "beginTransaction", "supportedTypes", "dropTable", "dropColumn", "alterTableName",
    "alterColumnName", "alterColumnType", "alterColumnConstraint", "prepareStatement",
    "executeSQL", "unused4"};
static_assert(offsetof(RawDatabaseEngine, closeDatabase) + std::size(kEngineFields) * sizeof(Word) ==
              sizeof(RawDatabaseEngine));
constexpr const char* kCursorFields[] = {
    "close", "columnCount", "columnName", "rowCount", "columnValue", "releaseValue", "nextRow",
    "deleteRow", "deleteAll", "fieldKey", "update", "edit", "previousRow", "firstRow", "lastRow",
    "columnType", "isBOF", "isEOF", "dummy10"};
static_assert(offsetof(RawDatabaseCursor, close) + std::size(kCursorFields) * sizeof(Word) ==
              sizeof(RawDatabaseCursor));
constexpr const char* kTableFields[] = {"closeTable", "tableCursor"};

void Reader::read(const fakehost::RegisteredRecord& reg, size_t index) {
  RegistrationEntry entry{reg.kind, std::nullopt, reg.refused};
  where_ = std::string(fakehost::RegistrationKindName(reg.kind)) + " #" +
           std::to_string(index + 1);
  if (reg.refused)
    problem("the host refused " + std::string(fakehost::RegistrationServiceName(reg.kind)));
  if (!reg.record) {
    problem("the record is nil");
  } else {
    entry.index = readKind(reg.kind, reg.record);
  }
  out_->registrations.push_back(entry);
}

std::optional<size_t> Reader::readKind(RegistrationKind kind, const void* record) {
  switch (kind) {
    case RegistrationKind::Class:
    case RegistrationKind::ClassExtension: {
      std::optional<ClassView> c = readClass(record, kind, "");
      if (!c) return std::nullopt;
      auto& list = kind == RegistrationKind::Class ? out_->classes : out_->extensions;
      list.push_back(std::move(*c));
      return list.size() - 1;
    }
    case RegistrationKind::DesktopControl:
    case RegistrationKind::MobileControl: {
      std::optional<ClassView> c = readControl(record, kind, "");
      if (!c) return std::nullopt;
      out_->controls.push_back(std::move(*c));
      return out_->controls.size() - 1;
    }
    case RegistrationKind::Module: {
      std::optional<ModuleView> m = readModule(record, "", 0);
      if (!m) return std::nullopt;
      out_->modules.push_back(std::move(*m));
      return out_->modules.size() - 1;
    }
    case RegistrationKind::Interface: {
      std::optional<InterfaceView> i = readInterface(record, "");
      if (!i) return std::nullopt;
      out_->interfaces.push_back(std::move(*i));
      return out_->interfaces.size() - 1;
    }
    case RegistrationKind::GlobalMethod: {
      RawMethod r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      out_->globalMethods.push_back(method(r, "method"));
      return out_->globalMethods.size() - 1;
    }
    case RegistrationKind::Enum: {
      RawEnum r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      out_->enums.push_back(enumeration(r, "enum"));
      return out_->enums.size() - 1;
    }
    case RegistrationKind::Structure: {
      RawStructure r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      out_->structures.push_back(structure(r, "structure"));
      return out_->structures.size() - 1;
    }
    case RegistrationKind::DatabaseEngine: {
      RawDatabaseEngine r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      FunctionRecordView v{kind, r.version, r.forSystemUse,
                           uint32_t{r.flags1} | uint32_t{r.flags2} << 8 |
                               uint32_t{r.flags3} << 16,
                           functionFields(&r.closeDatabase, std::size(kEngineFields),
                                          kEngineFields)};
      out_->databaseEngines.push_back(std::move(v));
      return out_->databaseEngines.size() - 1;
    }
    case RegistrationKind::Cursor: {
      RawDatabaseCursor r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      out_->cursors.push_back({kind, r.version, r.forSystemUse, 0,
                               functionFields(&r.close, std::size(kCursorFields),
                                              kCursorFields)});
      return out_->cursors.size() - 1;
    }
    case RegistrationKind::Table: {
      RawDatabaseTable r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      out_->tables.push_back({kind, r.version, r.forSystemUse, 0,
                              functionFields(&r.closeTable, std::size(kTableFields),
                                             kTableFields)});
      return out_->tables.size() - 1;
    }
  }
  return std::nullopt;
}

}  // namespace testhost::reading
