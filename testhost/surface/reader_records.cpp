// One registration: its record read by its kind; global methods, enums and
// structures.
#include "surface/reader.h"

namespace testhost::reading {

// Appends one entry per call, also for a nil or refused record, so registrations keeps the call
// order; index 0 is labelled #1.
void Reader::read(const fakehost::RegisteredRecord& reg, size_t index) {
  RegistrationEntry entry{reg.kind, std::nullopt, reg.refused};
  where_ = std::string(fakehost::RegistrationKindName(reg.kind)) + " #" +
           std::to_string(index + 1);
  // A refusal is noted but does not stop the reading: a record that is not nil is still read and
  // kept below.
  if (reg.refused)
    problem("the host refused " + std::string(fakehost::RegistrationServiceName(reg.kind)));
  if (!reg.record) {
    problem("the record is nil");
  } else {
    entry.index = readKind(reg.kind, reg.record);
  }
  out_->registrations.push_back(entry);
}

namespace {

// Keeps what was read in the list of its kind: its index there, or nothing.
template <class T>
std::optional<size_t> Kept(std::optional<T> view, std::vector<T>* list) {
  // A failed read appends nothing, so no empty view takes up an index. With two views already in
  // the list, the new one gets index 2.
  if (!view) return std::nullopt;
  list->push_back(std::move(*view));
  return list->size() - 1;
}

}  // namespace

std::optional<size_t> Reader::readKind(RegistrationKind kind, const void* record) {
  Surface& s = *out_;
  switch (kind) {
    case RegistrationKind::Class: return Kept(readClass(record, kind, ""), &s.classes);
    case RegistrationKind::ClassExtension: return Kept(readClass(record, kind, ""), &s.extensions);
    // Both kinds of control share one list, so their indexes run on together; the kind in the
    // registration entry tells them apart.
    case RegistrationKind::DesktopControl:
    case RegistrationKind::MobileControl: return Kept(readControl(record, kind, ""), &s.controls);
    // The nesting starts here, with no enclosing scope and depth 0, from which contents counts up.
    case RegistrationKind::Module: return Kept(readModule(record, "", 0), &s.modules);
    case RegistrationKind::Interface: return Kept(readInterface(record, ""), &s.interfaces);
    case RegistrationKind::GlobalMethod: return Kept(readGlobalMethod(record), &s.globalMethods);
    case RegistrationKind::Enum: return Kept(readEnum(record), &s.enums);
    case RegistrationKind::Structure: return Kept(readStructure(record), &s.structures);
    case RegistrationKind::DatabaseEngine: return Kept(readEngine(record), &s.databaseEngines);
    case RegistrationKind::Cursor: return Kept(readCursor(record), &s.cursors);
    case RegistrationKind::Table: return Kept(readTable(record), &s.tables);
  }
  // Reached for a kind value outside the cases above; its registration entry then has no index.
  return std::nullopt;
}

// A global method, an enum and a structure: one record each, read as a
// module's are.
std::optional<MethodView> Reader::readGlobalMethod(const void* record) {
  // This record, like the enum and the structure below, is copied at its full size with no version
  // read first, unlike a module's.
  RawMethod r;
  if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
  return method(r, "method");
}

std::optional<EnumView> Reader::readEnum(const void* record) {
  RawEnum r;
  if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
  return enumeration(r, "enum");
}

std::optional<StructureView> Reader::readStructure(const void* record) {
  RawStructure r;
  if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
  return structure(r, "structure");
}

}  // namespace testhost::reading
